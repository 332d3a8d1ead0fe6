// Text from outside (UTF-8) into the CP437 bytes of the page fields, and back.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zefr {

// UTF-8 as CP437 bytes: typography (dashes, curly quotes, the ellipsis, spaces
// of other widths, ...) becomes its plain form from TypographicForms(); any
// other character is its CP437 glyph's byte, or '?' when CP437 has no glyph
// for it (letters of other alphabets and accents CP437 lacks, currency and
// other signs, emoji: a guess would change a word, so they stay visibly
// missing). Control characters (U+0000 to U+001F, U+007F to U+009F) and
// invisible format characters (soft hyphen, zero-width spaces and joiners,
// direction marks, byte order mark) are dropped, and each invalid or cut-off
// UTF-8 sequence becomes one '?'. A combining accent after a letter makes the
// accented letter where CP437 has it ("u" U+0308 is "ü") and is dropped
// elsewhere.
std::string Utf8ToCp437(std::string_view utf8);

// A typographic character and the ASCII text that stands for it.
struct TypographicForm {
  char32_t code;
  std::string_view plain;
};
std::span<const TypographicForm> TypographicForms();

// The plain form of `code`, when it is typography of the table.
std::optional<std::string_view> PlainForm(char32_t code);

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
