// The three input readers and the choice between them.
#include "input.h"

#include <gtest/gtest.h>

#include "hand_groups.h"

namespace rdsdecode {
namespace {

using test::Digits;

// The tests give ReadInput content of a stated kind and compare the result with the groups of a
// hand-made station; DetectInput is tested separately at the end. Expected words come from
// test::Groups, and test::Bits adds the checkwords before the bits are laid out as a dump, plain
// digits or a memory image. Words compares the information words, and AllGood covers the
// checkwords. Hex lines carry no checkwords, so their tests look at words, block states and
// positions instead.
std::vector<test::Words> Words(const Input& input) { return test::WordsOf(input.groups); }

// The range is half open, `from` up to but not including `to`. With fewer than `to` groups, at()
// throws and the test fails.
bool AllGood(const Input& input, std::size_t from = 0, std::size_t to = 20) {
  for (std::size_t g = from; g < to; ++g) {
    for (const Block& block : input.groups.at(g).blocks) {
      if (!block.good()) return false;
    }
  }
  return true;
}

TEST(BitFile, DumpLayoutGivesTheTwentyGroups) {
  const auto groups = test::Groups({});
  const Input input = ReadInput(test::DumpText(test::Bits(groups)), InputKind::kBits);
  ASSERT_EQ(input.error, "");
  // 20 groups of 4 blocks of 26 bits make 2080.
  EXPECT_EQ(input.bits_counted, 2080u);
  EXPECT_EQ(Words(input), groups);
  EXPECT_TRUE(AllGood(input));
  EXPECT_EQ(input.groups[0].place.kind, Place::Kind::kPs);
  EXPECT_EQ(input.groups[4].place.kind, Place::Kind::kRt);
  EXPECT_EQ(input.groups[19].place.index, 15);
}

TEST(BitFile, OnlyZerosAndOnesCount) {
  const auto groups = test::Groups({});
  const std::string digits = Digits(test::Bits(groups));
  std::string spread;
  // The filler may hold other digits, but no 0 or 1, or it would shift the bits after it.
  for (char c : digits) spread += std::string(1, c) + ", x 2-9 \t";
  // The zeros and ones in the last case's tail come after bit 2080, so they must change nothing.
  const std::string cases[] = {digits, spread, digits + "0101 beyond 2080 are not read"};
  for (const std::string& text : cases) {
    const Input input = ReadInput(text, InputKind::kBits);
    EXPECT_EQ(Words(input), groups) << text.substr(0, 40);
    EXPECT_TRUE(AllGood(input));
  }
}

TEST(BitFile, ShortFilesAreFilledWithZeros) {
  const std::string digits = Digits(test::Bits(test::Groups({})));
  struct Case {
    std::string text;
    std::size_t counted;
  };
  // 416 bits are exactly the four PS groups, and 417 reach one bit into RT group 0. In the last
  // case the digits after Ctrl-Z must not be counted.
  const Case cases[] = {
      {digits.substr(0, 416), 416},
      {digits.substr(0, 417), 417},
      {digits.substr(0, 100) + "\x1a" + digits.substr(100), 100},  // Ctrl-Z ends the file
  };
  for (const Case& c : cases) {
    const Input input = ReadInput(c.text, InputKind::kBits);
    EXPECT_EQ(input.bits_counted, c.counted);
    // The group count stays 20 however few bits were read.
    ASSERT_EQ(input.groups.size(), 20u);
    // All-zero blocks have a zero syndrome: no offset word, so they fail.
    EXPECT_EQ(input.groups[19].blocks[3].state, BlockState::kBadCheckword);
    EXPECT_EQ(input.groups[19].blocks[3].found, std::nullopt);
  }
  EXPECT_TRUE(AllGood(ReadInput(digits.substr(0, 416), InputKind::kBits), 0, 4));
  // Bit 416 is the first bit of the PI in RT group 0, so it lands in bit 15 of the word and filler
  // zeros make up the rest.
  EXPECT_EQ(ReadInput(digits.substr(0, 417), InputKind::kBits).groups[4].blocks[0].word,
            (digits[416] - '0') << 15);
}

TEST(BitFile, NoBitsAtAll) {
  // Input without a single bit is an error, not twenty groups of zeros.
  EXPECT_NE(ReadInput("", InputKind::kBits).error, "");
  EXPECT_NE(ReadInput("no digits here", InputKind::kBits).error, "");
}

TEST(Eeprom, PsFromByte0AndRtFromByte256) {
  const auto groups = test::Groups({});
  const auto bits = test::Bits(groups);
  // The groups fill bytes 0 to 51 and 256 to 463. Two different fills of the other bytes show that
  // they do not affect the result.
  for (char unused : {'\0', '\xff'}) {
    const Input input = ReadInput(test::EepromImage(bits, unused), InputKind::kEeprom);
    ASSERT_EQ(input.error, "");
    EXPECT_EQ(Words(input), groups);
    EXPECT_TRUE(AllGood(input));
  }
  // Byte 0 is the top eight bits of the PI, bit 7 first.
  EXPECT_EQ(test::EepromImage(bits)[0], '\x1a');
  EXPECT_EQ(test::EepromImage(bits)[256], '\x1a');
}

TEST(Eeprom, OtherSizesAreNoImage) {
  // 511 and 513 lie just on either side of the one accepted size.
  for (std::size_t size : {0u, 511u, 513u, 64u}) {
    const Input input = ReadInput(std::string(size, '\0'), InputKind::kEeprom);
    EXPECT_EQ(input.error,
              "not an encoder memory image: " + std::to_string(size) + " bytes, expected 512");
  }
}

// 1A2F 0548 E305 5241 and 1A2F 2540 4865 6C6C are PS group 0 and RT group 0 of the hand-made
// station (test::Groups), 1A2F 0D48 1A2F 5241 the same PS group as version B.
TEST(HexLines, WordsMissingBlocksStampsAndComments) {
  const std::string text =
      "<recorder=\"RDS Spy\">\n"
      "% comment\n"
      "\n"
      "1A2F 0548 E305 5241\n"
      "1a2f 2540 ---- 6c6c @2024/03/01 12:34:56.78\r\n"
      "  1A2F 0D48 1A2F 5241\n";
  const Input input = ReadInput(text, InputKind::kHex);
  ASSERT_EQ(input.error, "");
  ASSERT_EQ(input.groups.size(), 3u);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(Words(input)[0], (test::Words{0x1A2F, 0x0548, 0xE305, 0x5241}));
  EXPECT_EQ(input.groups[1].blocks[2].state, BlockState::kMissing);
  EXPECT_EQ(input.groups[1].blocks[3].word, 0x6C6C);
  // `line` counts every line of the text, including header, comment and blank ones, while `index`
  // counts groups only, from 0.
  EXPECT_EQ(input.groups[1].place.line, 5);
  EXPECT_EQ(input.groups[1].place.index, 1);
  // 0x0D48 has bit 11 set, which marks version B, so block 3 is expected with offset C'.
  EXPECT_EQ(input.groups[2].blocks[2].expected, Offset::kCPrime);
}

TEST(HexLines, BadLinesAreNamed) {
  struct Case {
    std::string text;
    std::string error;
  };
  // PS group 0 of the hand-made station, cut short or spoiled.
  const Case cases[] = {
      {"1A2F 0548 E305\n", "line 1: expected four words of four hex digits, found 3"},
      {"1A2F 0548 E305 5241\n1A2F 0548 E3G5 5241\n",
       "line 2: block 3 is not four hex digits or \"----\""},
      {"1A2F 0548 E305 52411\n", "line 1: block 4 is not four hex digits or \"----\""},
      {"1A2F 0548 E305 5241 extra\n", "line 1: unexpected text after the four blocks"},
      {"% only a comment\n", "no group lines"},
  };
  // A single bad line fails the whole input, even after a good one, and the error gives its number
  // counted from 1.
  for (const Case& c : cases) EXPECT_EQ(ReadInput(c.text, InputKind::kHex).error, c.error);
}

TEST(Detect, KindFromContent) {
  const auto bits = test::Bits(test::Groups({}));
  struct Case {
    std::string content;
    InputKind kind;
  };
  // Size alone does not decide: 512 characters of "0" are a bit file, not a memory image. Nor do
  // the characters alone, since zeros in four groups of four are a hex line.
  const Case cases[] = {
      {test::DumpText(bits), InputKind::kBits},
      {Digits(bits), InputKind::kBits},
      {test::EepromImage(bits), InputKind::kEeprom},
      {test::EepromImage(bits, '\xff'), InputKind::kEeprom},
      {std::string(512, '0'), InputKind::kBits},
      {"% log\n1A2F 0548 E305 5241\n", InputKind::kHex},  // PS group 0 of the hand-made station
      {"<header>\n\n1A2F ---- ---- ---- @x\n", InputKind::kHex},
      {"0000 0000 0000 0000\n", InputKind::kHex},
      {"", InputKind::kBits},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectInput(c.content), c.kind) << c.content.substr(0, 30);
}

}  // namespace
}  // namespace rdsdecode
