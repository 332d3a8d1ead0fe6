#include "data/checkword.h"

#include <gtest/gtest.h>

#include "data/cells.h"

namespace vornik {
namespace {

constexpr unsigned kGenerator = 0b10110111001;  // x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1

// Remainder of a polynomial (bit k = coefficient of x^k) divided by the generator.
unsigned long remainder(unsigned long poly) {
  for (int k = 25; k >= 10; --k) {
    if (poly >> k & 1) poly ^= static_cast<unsigned long>(kGenerator) << (k - 10);
  }
  return poly;
}

// The checkword that add_checkwords gives `word` in block `block` (0 to 3) of RT group `group`.
unsigned long checkword_of(unsigned word, std::size_t block, std::size_t group = 0) {
  PsImage ps{};
  RtImage rt{};
  put_bits(info_word(rt, group, block), 0, 16, word);
  add_checkwords(ps, rt);
  return cells_value(check_word(rt, group, block));
}

TEST(GenMatrix, RowsAreTheRemaindersOfTheGenerator) {
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(gen_matrix[i], remainder(1ul << (25 - i))) << "row " << i;
  }
}

TEST(Checkword, ValuesOfTheStandard) {
  struct Case {
    unsigned word;
    std::size_t block;
    unsigned long check;
  };
  const Case cases[] = {
      {0x0000, 0, 0x0FC}, {0x0000, 1, 0x198}, {0x0000, 2, 0x168}, {0x0000, 3, 0x1B4},
      {0x8000, 0, 0x08B}, {0x1234, 0, 0x06A}, {0xFFFF, 3, 0x179}, {0x0428, 1, 0x32C},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkword_of(c.word, c.block), c.check) << std::hex << c.word << " block " << c.block;
  }
}

TEST(Checkword, IsTheCyclicRemainderPlusTheOffsetWord) {
  for (unsigned word : {0x0001u, 0x1A2Fu, 0x4142u, 0xCDCDu, 0xE0CDu, 0x7FFEu}) {
    for (std::size_t block = 0; block < 4; ++block) {
      const unsigned long check = checkword_of(word, block, 7);
      EXPECT_EQ(remainder(static_cast<unsigned long>(word) << 10) ^ offset_words[block], check);
    }
  }
}

TEST(Checkword, DependsOnlyOnWordAndBlockPosition) {
  EXPECT_EQ(checkword_of(0x1234, 2, 3), checkword_of(0x1234, 2, 11));
  EXPECT_EQ(checkword_of(0x1234, 0) ^ checkword_of(0x1234, 2), 0x0FCu ^ 0x168u);
}

TEST(Checkword, EveryBlockOfBothImagesAndNothingElse) {
  PsImage ps{};
  RtImage rt{};
  for (std::size_t i = 416; i < ps.size(); ++i) ps[i] = 1;
  add_checkwords(ps, rt);
  for (std::size_t g = 0; g < kPsGroups; ++g) {
    for (std::size_t b = 0; b < 4; ++b)
      EXPECT_EQ(cells_value(check_word(ps, g, b)), offset_words[b]);
  }
  for (std::size_t g = 0; g < kRtGroups; ++g) {
    for (std::size_t b = 0; b < 4; ++b)
      EXPECT_EQ(cells_value(check_word(rt, g, b)), offset_words[b]);
  }
  for (std::size_t i = 416; i < ps.size(); ++i) EXPECT_EQ(ps[i], 1) << i;
}

TEST(Checkword, AddsToCheckCellsThatAreNotClear) {
  PsImage ps{};
  RtImage rt{};
  add_checkwords(ps, rt);
  add_checkwords(ps, rt);  // the offset word added twice cancels out
  EXPECT_EQ(cells_value(check_word(rt, 0, 0)), 0u);
}

}  // namespace
}  // namespace vornik
