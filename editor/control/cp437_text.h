// Text from outside (UTF-8) into the CP437 bytes of the page fields, and back.
#pragma once

#include <string>
#include <string_view>

namespace zefr {

// UTF-8 as CP437 bytes, one byte per character: a character without a CP437
// glyph becomes '?', control characters (U+0000 to U+001F, U+007F to U+009F)
// are dropped, and each invalid or cut-off UTF-8 sequence becomes one '?'.
// A combining accent after a letter makes the accented letter where CP437
// has it ("u" U+0308 is "ü") and is dropped elsewhere.
std::string Utf8ToCp437(std::string_view utf8);

// CP437 bytes as UTF-8, each byte as its glyph (byte 0 as a space).
std::string Cp437ToUtf8(std::string_view cp437);

// One UTF-8 character of `text` from its start: the code point and its
// length in bytes, or code point U+FFFD and the length of the invalid part.
struct Utf8Character {
  char32_t code = 0;
  std::size_t length = 0;
  bool valid = false;
};
Utf8Character DecodeUtf8(std::string_view text);

void AppendUtf8(std::string& out, char32_t code);

// U+0000 to U+001F and U+007F to U+009F.
bool IsControl(char32_t code);

}  // namespace zefr
