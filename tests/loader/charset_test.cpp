// Code page 437 glyphs to the RDS character set (--charset=rds).
#include "data/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace vornik {
namespace {

TEST(RdsCharset, GlyphsOfCodePage437) {
  // Each row: the code page 437 byte, what the PC shows, the RDS code of that glyph.
  const struct {
    unsigned char cp437;
    const char* glyph;
    unsigned char rds;
  } cases[] = {
      {0x81, "ü", 0x99},
      {0x84, "ä", 0x91},
      {0x94, "ö", 0x97},
      {0x9A, "Ü", 0xD9},
      {0x8E, "Ä", 0xD1},
      {0x99, "Ö", 0xD7},
      {0x82, "é", 0x82},
      {0x90, "É", 0xC2},
      {0x85, "à", 0x81},
      {0x87, "ç", 0x9B},
      {0x80, "Ç", 0x8B},
      {0xA4, "ñ", 0x9A},
      {0x86, "å", 0xF1},
      {0x91, "æ", 0xF2},
      {0xE1, "ß", 0x8D},
      {0x9C, "£", 0xAA},
      {0xA6, "ª", 0xA0},
      {0xAD, "¡", 0x8E},
      {0xAB, "½", 0xBD},
      {0xF8, "°", 0xBB},
      {0xE6, "µ", 0xB8},
      {0xE3, "π", 0xA8},
      {0xE0, "α", 0xA1},
      {0xFD, "²", 0xB2},
      {0x15, "§", 0xBF},
      {0x18, "↑", 0xAD},
      {0x1A, "→", 0xAE},
      // Where the RDS table has no such glyph: the letter without its accent, else a space.
      {0x98, "ÿ", 'y'},
      {0xC4, "─", ' '},
      {0xBA, "║", ' '},
      {0xDB, "█", ' '},
      {0x9B, "¢", ' '},
      {0x9D, "¥", ' '},
      {0xAE, "«", ' '},
      {0xE2, "Γ", ' '},
      {0x0D, "♪", ' '},
      {0x00, "blank", ' '},
      {0xFF, "no-break space", ' '},
      // ASCII positions that the RDS table fills otherwise: 0x24 is ¤ there and $ is 0xAB;
      // 0x5E is a horizontal bar, 0x60 a double vertical line, 0x7E an overline.
      {'$', "$", 0xAB},
      {'^', "^", ' '},
      {'`', "`", ' '},
      {'~', "~", ' '},
      {0x7F, "⌂", ' '},
  };
  for (const auto& c : cases) EXPECT_EQ(rds_from_cp437(c.cp437), c.rds) << c.glyph;
}

TEST(RdsCharset, AsciiStaysAsItIs) {
  for (unsigned byte = 0x20; byte < 0x7F; ++byte) {
    if (byte == '$' || byte == '^' || byte == '`' || byte == '~') continue;
    EXPECT_EQ(rds_from_cp437(static_cast<unsigned char>(byte)), byte) << std::hex << byte;
  }
}

TEST(RdsCharset, EveryByteBecomesACharacterOfTheTable) {
  // Never a control code (below 0x20, 0x7F) nor the unused 0xFF; no two glyphs share a code
  // unless they fell back to a space or a plain letter.
  std::string seen(256, 0);
  for (unsigned byte = 0; byte < 256; ++byte) {
    const unsigned char rds = rds_from_cp437(static_cast<unsigned char>(byte));
    EXPECT_GE(rds, 0x20) << byte;
    EXPECT_NE(rds, 0x7F) << byte;
    EXPECT_NE(rds, 0xFF) << byte;
    if (rds >= 0x80) {
      EXPECT_EQ(seen[rds], 0) << "two bytes give " << static_cast<unsigned>(rds);
      seen[rds] = 1;
    }
  }
}

TEST(RdsCharset, ConvertsThePsNameAndTheRadiotextOnly) {
  LoaderConfig config;
  config.ps_text = {'M', 0x81, 'n', 'c', 'h', 'e', 'n', '$'};
  config.rt_text.fill(0x84);
  config.rt_text[63] = 0xC4;
  LoaderConfig expected = config;
  expected.ps_text = {'M', 0x99, 'n', 'c', 'h', 'e', 'n', 0xAB};
  expected.rt_text.fill(0x91);
  expected.rt_text[63] = ' ';
  texts_to_rds(config);
  EXPECT_EQ(config, expected);
}

}  // namespace
}  // namespace vornik
