#include "block.h"

#include <gtest/gtest.h>

#include "hand_groups.h"

namespace rdsdecode {
namespace {

TEST(Syndrome, KnownBlocksShowTheirOffset) {
  struct Case {
    std::uint16_t word;
    std::uint16_t checkword;  // as IEC 62106 computes it, offset included
    Offset offset;
  };
  // Worked by hand: a zero word's checkword is the offset word alone; 0x8000's is row 0 of the
  // generator matrix (0x077) plus offset A; the others by long division by the generator.
  const Case cases[] = {
      {0x0000, 0x0FC, Offset::kA},      {0x0000, 0x198, Offset::kB}, {0x0000, 0x168, Offset::kC},
      {0x0000, 0x350, Offset::kCPrime}, {0x0000, 0x1B4, Offset::kD}, {0x8000, 0x08B, Offset::kA},
      {0x1234, 0x06A, Offset::kA},      {0xFFFF, 0x179, Offset::kD}, {0x0428, 0x32C, Offset::kB},
  };
  for (const Case& c : cases) {
    const std::uint32_t block = (static_cast<std::uint32_t>(c.word) << 10) | c.checkword;
    EXPECT_EQ(OffsetOfSyndrome(Syndrome(block)), c.offset) << std::hex << c.word;
  }
}

TEST(Syndrome, EveryWordWithEveryOffset) {
  const std::pair<std::uint16_t, Offset> offsets[] = {{rds_oracle::kOffsetA, Offset::kA},
                                                      {rds_oracle::kOffsetB, Offset::kB},
                                                      {rds_oracle::kOffsetC, Offset::kC},
                                                      {rds_oracle::kOffsetCPrime, Offset::kCPrime},
                                                      {rds_oracle::kOffsetD, Offset::kD}};
  for (const auto& [offset_word, offset] : offsets) {
    for (std::uint32_t word = 0; word <= 0xFFFF; word += 7) {
      ASSERT_EQ(OffsetOfSyndrome(
                    Syndrome(rds_oracle::block(static_cast<std::uint16_t>(word), offset_word))),
                offset)
          << std::hex << word;
    }
  }
}

// 1A2F 0548 E305 5241 is PS group 0 of the hand-made station (test::Groups).
TEST(CheckGroup, GoodGroupTakesItsWords) {
  const Group group = test::Received({0x1A2F, 0x0548, 0xE305, 0x5241});
  for (int b = 0; b < 4; ++b) EXPECT_TRUE(group.blocks[b].good()) << b;
  EXPECT_EQ(group.blocks[0].word, 0x1A2F);
  EXPECT_EQ(group.blocks[3].word, 0x5241);
  EXPECT_EQ(TypeName(TypeOf(group.blocks[1].word)), "0A");
}

TEST(CheckGroup, AnyOneFlippedBitFailsItsBlockOnly) {
  // A 2A group, segment 8, "Hell": any words serve, all four blocks are flipped in turn.
  const auto blocks = test::EncodeGroup({0x1A2F, 0x2548, 0x4865, 0x6C6C});
  for (int b = 0; b < 4; ++b) {
    for (int bit = 0; bit < 26; ++bit) {
      auto flipped = blocks;
      flipped[b] ^= 1u << bit;
      const Group group = CheckGroup(flipped, {});
      for (int other = 0; other < 4; ++other) {
        // A failed block 2 leaves the version open; block 3 still checks.
        EXPECT_EQ(group.blocks[other].good(), other != b) << "block " << b << " bit " << bit;
      }
      EXPECT_EQ(group.blocks[b].state, BlockState::kBadCheckword);
    }
  }
}

TEST(CheckGroup, OffsetsInTheWrongPlace) {
  auto blocks = test::EncodeGroup({0x1A2F, 0x0548, 0xE305, 0x5241});
  blocks[1] = rds_oracle::block(0x0548, rds_oracle::kOffsetD);
  const Group group = CheckGroup(blocks, {});
  EXPECT_EQ(group.blocks[1].state, BlockState::kBadCheckword);
  EXPECT_EQ(group.blocks[1].expected, Offset::kB);
  EXPECT_EQ(group.blocks[1].found, Offset::kD);
}

TEST(CheckGroup, VersionBTakesCPrimeInBlock3) {
  // 0B: version bit set, PI again in block 3.
  const Group b_group = CheckGroup(test::EncodeGroup({0x1A2F, 0x0D48, 0x1A2F, 0x5241}, true), {});
  EXPECT_TRUE(b_group.blocks[2].good());
  EXPECT_EQ(b_group.blocks[2].expected, Offset::kCPrime);

  const Group wrong = CheckGroup(test::EncodeGroup({0x1A2F, 0x0D48, 0x1A2F, 0x5241}, false), {});
  EXPECT_EQ(wrong.blocks[2].state, BlockState::kBadCheckword);
  EXPECT_EQ(wrong.blocks[2].found, Offset::kC);
}

TEST(TypeOf, CodeAndVersion) {
  EXPECT_EQ(TypeName(TypeOf(0x0428)), "0A");
  EXPECT_EQ(TypeName(TypeOf(0x242F)), "2A");
  EXPECT_EQ(TypeName(TypeOf(0x4001)), "4A");
  EXPECT_EQ(TypeName(TypeOf(0xF800)), "15B");
}

}  // namespace
}  // namespace rdsdecode
