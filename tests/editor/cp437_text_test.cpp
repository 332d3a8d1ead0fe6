#include "control/cp437_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zefr {
namespace {

struct Case {
  std::string utf8;
  std::string cp437;
};

TEST(Utf8ToCp437, GlyphsControlCharactersAndBrokenSequences) {
  const Case cases[] = {
      {"Now playing", "Now playing"},
      {"Grüße aus Brno",
       "Gr\x81\xE1"
       "e aus Brno"},
      {"╔═╗ ░▒▓ αß", "\xC9\xCD\xBB \xB0\xB1\xB2 \xE0\xE1"},
      {"\u00A0⌂", "\xFF\x7F"},  // the glyphs of bytes 255 and 127
      // Without a CP437 glyph: '?'.
      {"5 €", "5 ?"},
      {"Čeština", "?e?tina"},
      {"😀!", "?!"},
      {"☺", "?"},  // the glyph of byte 1: not a text character
      // Decomposed letters: composed where CP437 has the letter, else the letter alone.
      {"Gru\u0308\u00DFe",
       "Gr\x81\xE1"
       "e"},
      {"C\u0327a E\u0301te\u0301 A\u030A",
       "\x80"
       "a \x90t\x82 \x8F"},
      {"C\u030Ceske\u0301", "Cesk\x82"},
      {"\u0308x", "x"},
      {"u\u0308\u0308", "\x81"},
      {"\xFF\u0301", "?"},
      // Control characters go.
      {"a\tb\x1b[0mc\n", "ab[0mc"},
      {std::string("x\0y", 3), "xy"},
      {"del\x7F", "del"},
      {"c1\xC2\x85", "c1"},  // U+0085
      // Each broken sequence is one '?'.
      {"\xFF", "?"},
      {"end\xC3", "end?"},
      {"\xC3(", "?("},
      {"\xC0\xAF", "??"},       // overlong '/'
      {"\xE0\x80\xAF", "???"},  // overlong '/' in three bytes
      {"\xED\xA0\x80", "???"},  // a surrogate
      {"\xE2\x82", "?"},        // "€" cut off
      {"\xE2\x82x", "?x"},
      {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
      {"\xF0\x9F\x98", "?"},         // an emoji cut off
      {"\x80\xBF", "??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
  }
}

TEST(Utf8ToCp437, EveryTextByteComesBackFromItsGlyph) {
  for (int byte = 32; byte <= 255; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(one)), one) << byte;
  }
  EXPECT_EQ(Cp437ToUtf8("\x81\xC9 A"), "ü╔ A");
  EXPECT_EQ(Cp437ToUtf8(std::string(1, '\0')), " ");
}

}  // namespace
}  // namespace zefr
