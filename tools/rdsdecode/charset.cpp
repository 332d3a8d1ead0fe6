/*
 * Turns a byte into UTF-8 text through one of two tables, the code page 437 one from the common
 * code or the RDS one held here.
 */
#include "charset.h"

#include <array>

#include "common/cp437.h"

namespace rdsdecode {
namespace {

// clang-format off
// IEC 62106, Annex E: the basic RDS character set. 0x00 to 0x1F are control
// codes and shown as control pictures; 0x7F and 0xFF have no character.
constexpr std::array<std::string_view, 256> kRdsBasic = {
    "␀", "␁", "␂", "␃", "␄", "␅", "␆", "␇", "␈", "␉", "␊", "␋", "␌", "␍", "␎", "␏",
    "␐", "␑", "␒", "␓", "␔", "␕", "␖", "␗", "␘", "␙", "␚", "␛", "␜", "␝", "␞", "␟",
    " ", "!", "\"", "#", "¤", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "―", "_",
    "‖", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "¯", "␡",
    "á", "à", "é", "è", "í", "ì", "ó", "ò", "ú", "ù", "Ñ", "Ç", "Ş", "ß", "¡", "Ĳ",
    "â", "ä", "ê", "ë", "î", "ï", "ô", "ö", "û", "ü", "ñ", "ç", "ş", "ğ", "ı", "ĳ",
    "ª", "α", "©", "‰", "Ğ", "ě", "ň", "ő", "π", "€", "£", "$", "←", "↑", "→", "↓",
    "º", "¹", "²", "³", "±", "İ", "ń", "ű", "µ", "¿", "÷", "°", "¼", "½", "¾", "§",
    "Á", "À", "É", "È", "Í", "Ì", "Ó", "Ò", "Ú", "Ù", "Ř", "Č", "Š", "Ž", "Đ", "Ŀ",
    "Â", "Ä", "Ê", "Ë", "Î", "Ï", "Ô", "Ö", "Û", "Ü", "ř", "č", "š", "ž", "đ", "ŀ",
    "Ã", "Å", "Æ", "Œ", "ŷ", "Ý", "Õ", "Ø", "Þ", "Ŋ", "Ŕ", "Ć", "Ś", "Ź", "Ŧ", "ð",
    "ã", "å", "æ", "œ", "ŵ", "ý", "õ", "ø", "þ", "ŋ", "ŕ", "ć", "ś", "ź", "ŧ", " ",
};
// clang-format on

}  // namespace

std::string_view CharsetName(Charset charset) {
  return charset == Charset::kCp437 ? "cp437" : "rds";
}

// No range check is needed, as an unsigned char cannot leave the 256 entries. In the RDS table
// 0x24 gives "¤", while the dollar sign stands at 0xAB.
std::string_view Glyph(unsigned char byte, Charset charset) {
  return charset == Charset::kCp437 ? station::Cp437Utf8(byte) : kRdsBasic[byte];
}

// Compares the byte itself, so the answer does not depend on the locale as that of isprint would.
bool IsPrintableAscii(unsigned char byte) { return byte >= 0x20 && byte < 0x7f; }

// Compares the UTF-8 texts, so two characters that look alike but have different code points count
// as different.
bool TablesDiffer(unsigned char byte) { return station::Cp437Utf8(byte) != kRdsBasic[byte]; }

}  // namespace rdsdecode
