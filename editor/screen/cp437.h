// Code page 437, the PC's character set, against Unicode.
#pragma once

#include <optional>

namespace zefr {

// The glyph of a CP437 byte (201 is U+2554 '╔'); 0 shows as a blank.
char32_t Cp437ToUnicode(unsigned char byte);

// The CP437 byte of a typed character: itself below 128, the byte whose glyph
// it is above; nothing for a character CP437 lacks.
std::optional<unsigned char> UnicodeToCp437(char32_t ch);

}  // namespace zefr
