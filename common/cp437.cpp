/*
 * Translates between code page 437 bytes and Unicode, treating control bytes as the glyphs the PC
 * screen shows. Two glyph strings are the single source: Glyph picks from them, and a table of
 * UTF-8 forms is built from Glyph at compile time. The reverse lookup searches only the upper
 * string, so the two directions are not exact inverses below 32.
 */
#include "common/cp437.h"

#include <array>
#include <cstddef>

namespace station {
namespace {

// Glyphs of bytes 0 to 31 and 127 to 255, as on the PC text screen.
constexpr std::u32string_view kLow = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr std::u32string_view kHigh =
    U"⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// Glyph indexes both strings unchecked, so their lengths must cover 0 to 31 and 127 to 255
// exactly.
static_assert(kLow.size() == 32 && kHigh.size() == 129);

constexpr char32_t Glyph(unsigned char byte) {
  if (byte < 32) return kLow[byte];
  if (byte < 127) return byte;
  return kHigh[static_cast<std::size_t>(byte - 127)];
}

// One glyph in UTF-8: every one of them lies below U+10000, so three bytes at most.
struct Utf8 {
  std::array<char, 3> bytes{};
  std::size_t size = 0;
};

constexpr Utf8 Encoded(char32_t ch) {
  Utf8 text;
  if (ch < 0x80) {
    text.bytes = {static_cast<char>(ch)};
    text.size = 1;
  } else if (ch < 0x800) {
    text.bytes = {static_cast<char>(0xC0 | (ch >> 6)), static_cast<char>(0x80 | (ch & 0x3F))};
    text.size = 2;
  } else {
    text.bytes = {static_cast<char>(0xE0 | (ch >> 12)),
                  static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
                  static_cast<char>(0x80 | (ch & 0x3F))};
    text.size = 3;
  }
  return text;
}

constexpr std::array<Utf8, 256> kUtf8 = [] {
  std::array<Utf8, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    table[byte] = Encoded(Glyph(static_cast<unsigned char>(byte)));
  }
  return table;
}();

}  // namespace

char32_t Cp437ToUnicode(unsigned char byte) { return Glyph(byte); }

// The view points into the static table and stays valid, but has no terminating NUL.
std::string_view Cp437Utf8(unsigned char byte) {
  const Utf8& text = kUtf8[byte];
  return {text.bytes.data(), text.size};
}

// ASCII, control codes included, maps to itself. U+00E9 sits at index 3 of kHigh and gives 127 + 3
// = 130; U+263A, the glyph of byte 1, gives nothing.
std::optional<unsigned char> UnicodeToCp437(char32_t ch) {
  if (ch < 128) return static_cast<unsigned char>(ch);
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == ch) return static_cast<unsigned char>(127 + i);
  }
  return std::nullopt;
}

}  // namespace station
