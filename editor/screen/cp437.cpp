/*
 * Bytes and characters are matched by their position in two glyph tables, with 32 to 126 passing
 * through unchanged.
 */
#include "screen/cp437.h"

#include <string_view>

namespace zefr {
namespace {

// Glyphs of bytes 0 to 31 and 127 to 255, as on the PC text screen.
constexpr std::u32string_view kLow = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr std::u32string_view kHigh =
    U"⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(kLow.size() == 32 && kHigh.size() == 129);

}  // namespace

char32_t Cp437ToUnicode(unsigned char byte) {
  if (byte < 32) return kLow[byte];
  if (byte < 127) return byte;
  return kHigh[byte - 127];
}

std::optional<unsigned char> UnicodeToCp437(char32_t ch) {
  if (ch < 128) return static_cast<unsigned char>(ch);
  // The index counts from byte 127: é is at index 3 and gives 130. Only the upper table is
  // searched, so ☺ gives nothing.
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == ch) return static_cast<unsigned char>(127 + i);
  }
  return std::nullopt;
}

}  // namespace zefr
