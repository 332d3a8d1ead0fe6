// How the bytes of PS and radiotext are shown: as the PC text screen shows
// them (code page 437), or as the RDS character table maps them.
#pragma once

#include <optional>
#include <string_view>

namespace rdsdecode {

enum class Charset { kCp437, kRdsBasic };

std::string_view CharsetName(Charset charset);  // "cp437", "rds"

// The UTF-8 text of one byte in `charset`: always one character wide.
std::string_view Glyph(unsigned char byte, Charset charset);

bool IsPrintableAscii(unsigned char byte);  // 0x20 to 0x7E

// Whether the two tables show the byte differently.
bool TablesDiffer(unsigned char byte);

}  // namespace rdsdecode
