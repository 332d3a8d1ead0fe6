// Code page 437, the PC's character set, against Unicode: the glyphs the PC
// text screen shows for each byte, control codes included.
#pragma once

#include <optional>
#include <string_view>

namespace station {

// The glyph of a CP437 byte (201 is U+2554 '╔'); 0 shows as a blank, 255 as a
// no-break space.
char32_t Cp437ToUnicode(unsigned char byte);

// The same glyph as UTF-8 text.
std::string_view Cp437Utf8(unsigned char byte);

// The CP437 byte of a typed character: itself below 128, the byte whose glyph
// it is above; nothing for a character CP437 lacks.
std::optional<unsigned char> UnicodeToCp437(char32_t ch);

}  // namespace station
