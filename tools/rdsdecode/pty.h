// Programme type names of the RDS (European) list.
#pragma once

#include <string_view>

namespace rdsdecode {

// IEC 62106, Annex F: the name of programme type `code` (0 to 31), as RDS
// decoders print it; "" for a code outside 0 to 31.
std::string_view PtyName(int code);

}  // namespace rdsdecode
