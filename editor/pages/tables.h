// The editor's two lookup tables: hexadecimal digit to bits, programme type
// key to name and code.
#pragma once

#include <array>
#include <string_view>

namespace zefr {

// "0" -> "0000" ... "F" -> "1111"; empty for a character without an entry
// (lower-case letters included).
std::string_view HexDigitBits(unsigned char digit);

struct PtyEntry {
  unsigned char key;      // 'A' to 'Q'
  std::string_view name;  // 8 characters, as the screen shows it
  std::string_view code;  // 5 binary digits, most significant first
};

// Programme types 0 to 15 and 31 (IEC 62106 PTY list), keyed 'A' to 'Q' in
// the order the PTY picker steps through them.
extern const std::array<PtyEntry, 17> kPtyTable;

// The entry for `key`, or nullptr when the table has none.
const PtyEntry* FindPty(unsigned char key);

}  // namespace zefr
