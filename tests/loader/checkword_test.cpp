/*
 * Checks add_checkwords against values worked by hand and against rds_oracle, a separate
 * calculation of the same checkwords. checkword_of puts one information word into otherwise clear
 * images, runs add_checkwords over both and returns the ten check cells as a number. The tables
 * gen_matrix and offset_words are compared with the oracle too, so a wrong entry shows up by
 * itself.
 */
#include "data/checkword.h"

#include <gtest/gtest.h>

#include "data/cells.h"
#include "rds_oracle.h"

namespace vornik {
namespace {

// The checkword that add_checkwords gives `word` in block `block` (0 to 3) of RT group `group`.
unsigned long checkword_of(unsigned word, std::size_t block, std::size_t group = 0) {
  // The check cells have to start clear, because add_checkwords adds to what they hold.
  PsImage ps{};
  RtImage rt{};
  put_bits(info_word(rt, group, block), 0, 16, word);
  add_checkwords(ps, rt);
  return cells_value(check_word(rt, group, block));
}

TEST(GenMatrix, RowsAreTheRemaindersOfTheGenerator) {
  for (std::size_t i = 0; i < 16; ++i) {
    // Information bit i, most significant first, is the power 25 - i of the 26-bit block: row 0
    // stands for 25, row 15 for 10, just above the ten check bits.
    EXPECT_EQ(gen_matrix[i], rds_oracle::remainder(1u << (25 - i))) << "row " << i;
  }
}

TEST(GenMatrix, OffsetWordsAreTheStandardsWithoutCPrime) {
  const auto version_a = rds_oracle::group_offsets();
  for (std::size_t block = 0; block < 4; ++block) EXPECT_EQ(offset_words[block], version_a[block]);
}

TEST(Checkword, ValuesOfTheStandard) {
  struct Case {
    unsigned word;
    std::size_t block;
    unsigned long check;
  };
  // Worked by hand: a zero word's checkword is the offset word alone; 0x8000's is row 0 of the
  // generator matrix (0x077) plus offset A; the others by long division by the generator.
  const Case cases[] = {
      {0x0000, 0, 0x0FC}, {0x0000, 1, 0x198}, {0x0000, 2, 0x168}, {0x0000, 3, 0x1B4},
      {0x8000, 0, 0x08B}, {0x1234, 0, 0x06A}, {0xFFFF, 3, 0x179}, {0x0428, 1, 0x32C},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkword_of(c.word, c.block), c.check) << std::hex << c.word << " block " << c.block;
    EXPECT_EQ(rds_oracle::checkword(static_cast<std::uint16_t>(c.word),
                                    rds_oracle::group_offsets()[c.block]),
              c.check)
        << "the hand value, by the oracle";
  }
}

TEST(Checkword, IsTheCyclicRemainderPlusTheOffsetWord) {
  for (unsigned word : {0x0001u, 0x1A2Fu, 0x4142u, 0xCDCDu, 0xE0CDu, 0x7FFEu}) {
    for (std::size_t block = 0; block < 4; ++block) {
      const unsigned long check = checkword_of(word, block, 7);
      EXPECT_EQ(rds_oracle::checkword(static_cast<std::uint16_t>(word),
                                      rds_oracle::group_offsets()[block]),
                check);
    }
  }
}

TEST(Checkword, DependsOnlyOnWordAndBlockPosition) {
  EXPECT_EQ(checkword_of(0x1234, 2, 3), checkword_of(0x1234, 2, 11));
  // The remainder of the word is the same in both blocks and cancels, which leaves 0x0FC ^ 0x168 =
  // 0x194.
  EXPECT_EQ(checkword_of(0x1234, 0) ^ checkword_of(0x1234, 2),
            static_cast<unsigned long>(rds_oracle::kOffsetA ^ rds_oracle::kOffsetC));
}

TEST(Checkword, EveryBlockOfBothImagesAndNothingElse) {
  PsImage ps{};
  RtImage rt{};
  // The four PS groups take 4 x 104 = 416 cells; the ones in the 96 behind them would show a write
  // past the last group.
  for (std::size_t i = 416; i < ps.size(); ++i) ps[i] = 1;
  add_checkwords(ps, rt);
  for (std::size_t g = 0; g < kPsGroups; ++g) {
    for (std::size_t b = 0; b < 4; ++b)
      EXPECT_EQ(cells_value(check_word(ps, g, b)), rds_oracle::group_offsets()[b]);
  }
  for (std::size_t g = 0; g < kRtGroups; ++g) {
    for (std::size_t b = 0; b < 4; ++b)
      EXPECT_EQ(cells_value(check_word(rt, g, b)), rds_oracle::group_offsets()[b]);
  }
  for (std::size_t i = 416; i < ps.size(); ++i) EXPECT_EQ(ps[i], 1) << i;
}

TEST(Checkword, AddsToCheckCellsThatAreNotClear) {
  PsImage ps{};
  RtImage rt{};
  add_checkwords(ps, rt);
  add_checkwords(ps, rt);  // the offset word added twice cancels out
  // The cells went from 0 to 0x0FC and back to 0, so an image that already has its checkwords must
  // not go through add_checkwords again.
  EXPECT_EQ(cells_value(check_word(rt, 0, 0)), 0u);
}

}  // namespace
}  // namespace vornik
