/*
 * Checks the code page 437 conversions in both directions, a few glyphs against literals and then
 * all 256 bytes against one another. The UTF-8 text goes through a decoder of the test's own.
 */
#include "common/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace station {
namespace {

// UTF-8 read back by hand, apart from the encoder under test.
char32_t Decoded(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    // Through unsigned char first, or a byte such as 0xE2 would be sign-extended where char is
    // signed.
    return static_cast<char32_t>(static_cast<unsigned char>(text[i]));
  };
  switch (text.size()) {
    case 1:
      return byte(0) < 0x80 ? byte(0) : 0xFFFD;
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      // For ☺, E2 98 BA: 0x2000 | 0x600 | 0x3A = 0x263A.
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return 0xFFFD;
  }
}

TEST(Cp437, GlyphsAsThePcScreenShowsThem) {
  const struct {
    unsigned char byte;
    const char* utf8;
  } cases[] = {{0, " "},    {1, "☺"},    {0x1F, "▼"}, {'A', "A"},  {0x7F, "⌂"},
               {0x81, "ü"}, {0xC9, "╔"}, {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00a0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437Utf8(c.byte), c.utf8) << int{c.byte};
  }
  EXPECT_EQ(Cp437ToUnicode(0xC9), U'\u2554');
}

TEST(Cp437, TheUtf8TextAndTheCodePointAgreeAndTypedGlyphsComeBack) {
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<unsigned char>(value);
    EXPECT_EQ(Decoded(Cp437Utf8(byte)), Cp437ToUnicode(byte)) << value;
    // Byte 0 shows as a space, as byte 32 does, so it cannot come back.
    if (byte >= 32) {
      EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(byte)), byte) << value;
    }
  }
  EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);
}

}  // namespace
}  // namespace station
