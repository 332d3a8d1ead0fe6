// Decoding of hand-built groups: PS, radiotext, AF, DI, programme type and
// clock time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "charset.h"
#include "clock.h"
#include "hand_groups.h"
#include "pty.h"
#include "report.h"
#include "station.h"

namespace rdsdecode {
namespace {

using test::Block2Of0A;
using test::Block2Of2A;
using test::Received;
using ::testing::HasSubstr;

// Applies the groups in order to one station, so later groups add to or replace what earlier ones
// left. Received supplies matching checkwords, so nothing is dropped as damaged.
Station Decoded(const std::vector<test::Words>& groups) {
  Station station;
  for (const test::Words& w : groups) Apply(station, Received(w));
  return station;
}

// Turns characters into text, with "?" for one not yet received. The size is a parameter so that
// the name and the radiotext can share it.
template <std::size_t N>
std::string Text(const std::array<std::optional<unsigned char>, N>& chars) {
  std::string text;
  for (const auto& c : chars) text += c ? static_cast<char>(*c) : '?';
  return text;
}

// Runs the groups through the report writer without a file. Callers pass from one group up to the
// usual twenty, and the kind is set to hex lines for all of them.
std::string Report(const std::vector<test::Words>& groups, Charset charset = Charset::kCp437) {
  Input input;
  input.kind = InputKind::kHex;
  for (const test::Words& w : groups) input.groups.push_back(Received(w));
  std::ostringstream out;
  WriteReport(out, "test", input, charset);
  return out.str();
}

TEST(Decode, StationFields) {
  const Station station = Decoded(test::Groups({}));
  EXPECT_EQ(station.pi, 0x1A2F);
  EXPECT_EQ(station.tp, true);
  EXPECT_EQ(station.ta, false);
  EXPECT_EQ(station.music, true);
  EXPECT_EQ(station.pty, 10);
  EXPECT_EQ(Text(station.ps), "RADIO 1 ");
  EXPECT_EQ(Text(station.rt), test::HandStation{}.rt);

  const std::string report = Report(test::Groups({}));
  EXPECT_THAT(report, HasSubstr("PI      1A2F\n"));
  EXPECT_THAT(report, HasSubstr("PTY     10 Pop music\n"));
  EXPECT_THAT(report, HasSubstr("PS      \"RADIO 1 \"\n"));
  EXPECT_THAT(report, HasSubstr("M/S     music\n"));
  EXPECT_THAT(report, HasSubstr("Check   80 blocks: all good\n"));
}

TEST(Decode, PsSegmentsInAnyOrderAndOnlyFromGoodBlocks) {
  // Block 3 two AF fillers (0xCD) or the count code of no AF (0xE0), block 4 the characters.
  const std::uint16_t pi = 0x1234;
  Station station;
  // Segment n fills characters 2n and 2n + 1, so segment 3 sets the last two and segment 1 the
  // third and fourth.
  Apply(station, Received({pi, Block2Of0A(0, 0, 0, 0, 0, 3), 0xCDCD, 0x3738}));
  Apply(station, Received({pi, Block2Of0A(0, 0, 0, 0, 0, 1), 0xCDCD, 0x3334}));
  EXPECT_EQ(Text(station.ps), "??34??78");
  auto blocks = test::EncodeGroup({pi, Block2Of0A(0, 0, 0, 0, 0, 0), 0xE0CD, 0x3132});
  // The word sits above the 10 check bits, so bit 12 is bit 2 of the word and 0x3132 would read as
  // 0x3136, "16". The checkword no longer fits, so neither character may be taken.
  blocks[3] ^= 1u << 12;
  Apply(station, CheckGroup(blocks, {}));
  EXPECT_EQ(Text(station.ps), "??34??78");
  const GroupNews news =
      Apply(station, Received({pi, Block2Of0A(0, 0, 0, 0, 0, 2), 0xCDCD, 0x3536}));
  // Segment 2 fills its two places, but the first two are still open after the damaged block, so
  // no complete name is announced. The good repeat of segment 0 then completes it.
  EXPECT_FALSE(news.ps);
  EXPECT_TRUE(Apply(station, Received({pi, Block2Of0A(0, 0, 0, 0, 0, 0), 0xE0CD, 0x3132})).ps);
  EXPECT_EQ(Text(station.ps), "12345678");
}

TEST(Decode, RadiotextAndItsMarkers) {
  test::HandStation hand;
  hand.rt[4] = '\x84';  // a byte above 0x7F
  hand.rt[5] = '$';     // printable, but the RDS table has a currency sign there
  const std::string report = Report(test::Groups(hand));
  EXPECT_THAT(report, HasSubstr("RT      \"Hell\xC3\xA4$from the test station"));
  // The marks sit under characters 4 and 5, after 9 columns of label and quote. The tables differ
  // for 0x84 as well, but a byte above 0x7F gets "^" rather than "*".
  EXPECT_THAT(report, HasSubstr("\n             ^*\n"));
  // In the expected text below, the literal is split before "from" because the f would otherwise
  // be read as another digit of the hex escape.
  const std::string rds = Report(test::Groups(hand), Charset::kRdsBasic);
  EXPECT_THAT(rds, HasSubstr("RT      \"Hell\xC3\xAD\xC2\xA4"
                             "from"));
}

TEST(Decode, RadiotextAbFlipClearsTheText) {
  // "ABCD" and "EFGH" with flag A, then "efgh" with flag B.
  Station station;
  Apply(station, Received({1, Block2Of2A(0, 0, 0, 0), 0x4142, 0x4344}));
  Apply(station, Received({1, Block2Of2A(0, 0, 0, 1), 0x4546, 0x4748}));
  EXPECT_EQ(Text(station.rt).substr(0, 8), "ABCDEFGH");
  // The changed flag empties all characters before this segment is stored. Segment 1 then fills
  // places 4 to 7, and "ABCD" must not survive in front of it.
  Apply(station, Received({1, Block2Of2A(0, 0, 1, 1), 0x6566, 0x6768}));
  EXPECT_EQ(Text(station.rt).substr(0, 8), "????efgh");
}

TEST(Decode, RadiotextEndsAtCarriageReturn) {
  // "ABCD", then "E", the carriage return and two spaces.
  Station station;
  Apply(station, Received({1, Block2Of2A(0, 0, 0, 0), 0x4142, 0x4344}));
  // Two of the sixteen segments are enough: the carriage return at place 5 ends the text, and all
  // places before it are filled.
  EXPECT_TRUE(Apply(station, Received({1, Block2Of2A(0, 0, 0, 1), 0x450D, 0x2020})).rt);
}

TEST(Decode, RadiotextVersionBIsThirtyTwoCharacters) {
  Station station;
  GroupNews news;
  for (int segment = 0; segment < 16; ++segment) {
    // 2B: PI again in block 3, two characters in block 4.
    const auto block2 = static_cast<std::uint16_t>(0x2800 | segment);
    // The high byte comes first, so segment 0 carries "aA". Each segment adds two characters, and
    // 16 of them make the 32.
    const auto chars = static_cast<std::uint16_t>(('a' + segment) << 8 | ('A' + segment));
    news = Apply(station, Received({0x1A2F, block2, 0x1A2F, chars}));
  }
  // This is the result of the last group only. The text counts as complete once segment 15 fills
  // the final two places.
  EXPECT_TRUE(news.rt);
  EXPECT_EQ(station.rt_length(), 32u);
  EXPECT_EQ(Text(station.rt).substr(0, 32), "aAbBcCdDeEfFgGhHiIjJkKlLmMnNoOpP");
  std::vector<test::Words> groups;
  for (int segment = 0; segment < 16; ++segment) {
    groups.push_back(
        {0x1A2F, static_cast<std::uint16_t>(0x2800 | segment), 0x1A2F, 0x2D2D});  // "--"
  }
  EXPECT_THAT(Report(groups), HasSubstr("RT      \"" + std::string(32, '-') + "\"\n"));
}

TEST(Decode, AfCountCodesAndFillers) {
  struct Case {
    std::array<int, 8> af;
    int count;
    std::vector<int> codes;
    int fillers;
    std::string text;
  };
  // The count is the first code minus 224, so 231 means 7. Code 204 is the highest frequency, 87.5
  // + 20.4 = 107.9 MHz, and 205 is the filler. A list shorter than its count reads "2 of 3", and
  // in the last case 0 and 250 count neither as frequencies nor as fillers.
  const Case cases[] = {
      {{224, 205, 205, 205, 205, 205, 205, 205},
       0,
       {},
       7,
       "AF      none (count code 224), 7 fillers\n"},
      {{225, 1, 205, 205, 205, 205, 205, 205},
       1,
       {1},
       6,
       "AF      1 (count code 225): 87.6 MHz (codes 1), 6 fillers\n"},
      {{227, 5, 76, 137, 205, 205, 205, 205},
       3,
       {5, 76, 137},
       4,
       "AF      3 (count code 227): 88.0 95.1 101.2 MHz (codes 5 76 137), 4 fillers\n"},
      {{231, 1, 2, 3, 4, 5, 6, 204},
       7,
       {1, 2, 3, 4, 5, 6, 204},
       0,
       "AF      7 (count code 231): 87.6 87.7 87.8 87.9 88.0 88.1 107.9 MHz "
       "(codes 1 2 3 4 5 6 204), 0 fillers\n"},
      {{227, 5, 76, 205, 205, 205, 205, 205},
       3,
       {5, 76},
       5,
       "AF      2 of 3 (count code 227): 88.0 95.1 MHz (codes 5 76), 5 fillers\n"},
      {{225, 5, 0, 250, 205, 205, 205, 205},
       1,
       {5},
       4,
       "AF      1 (count code 225): 88.0 MHz (codes 5), 4 fillers, codes that are no "
       "frequency: 0 250\n"},
  };
  for (const Case& c : cases) {
    test::HandStation hand;
    hand.af = c.af;
    const Station station = Decoded(test::Groups(hand));
    // An ASSERT, since the next lines dereference the optional list.
    ASSERT_TRUE(station.af) << c.text;
    EXPECT_EQ(station.af->count(), c.count) << c.text;
    EXPECT_EQ(station.af->codes, c.codes) << c.text;
    EXPECT_EQ(station.af->fillers, c.fillers) << c.text;
    EXPECT_THAT(Report(test::Groups(hand)), HasSubstr(c.text));
  }
}

TEST(Decode, AfWithoutCountCode) {
  test::HandStation hand;
  hand.af = {205, 205, 205, 205, 205, 205, 205, 205};
  // Fillers alone do not start a list. That differs from count code 224, which gives a list with a
  // count of zero.
  EXPECT_FALSE(Decoded(test::Groups(hand)).af);
  EXPECT_THAT(Report(test::Groups(hand)), HasSubstr("AF      none sent (no count code)\n"));
}

TEST(Decode, DecoderIdentificationOneBitPerSegment) {
  struct Case {
    // Segment 0 carries the dynamic PTY bit and segment 3 the stereo bit, so the digits print in
    // the order of the segments.
    std::array<int, 4> di;  // segments 0 to 3
    std::string text;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, "DI      0000 (mono)\n"},
      {{0, 0, 0, 1}, "DI      0001 (stereo)\n"},
      {{1, 0, 0, 0}, "DI      1000 (mono, dynamic PTY)\n"},
      {{0, 1, 1, 0}, "DI      0110 (mono, artificial head, compressed)\n"},
      {{1, 1, 1, 1}, "DI      1111 (stereo, artificial head, compressed, dynamic PTY)\n"},
  };
  for (const Case& c : cases) {
    test::HandStation hand;
    hand.di = c.di;
    const Station station = Decoded(test::Groups(hand));
    for (int g = 0; g < 4; ++g) EXPECT_EQ(station.di[g], c.di[g] == 1) << c.text << g;
    EXPECT_THAT(Report(test::Groups(hand)), HasSubstr(c.text));
  }
  // Segment 3 missing: stereo is not known.
  std::vector<test::Words> groups = test::Groups({});
  groups.erase(groups.begin() + 3);
  // The newline right after "?" checks that no names in brackets follow while a bit is unknown.
  EXPECT_THAT(Report(groups), HasSubstr("DI      000?\n"));
}

TEST(Pty, NamesOfTheRdsList) {
  EXPECT_EQ(PtyName(0), "None");
  EXPECT_EQ(PtyName(1), "News");
  EXPECT_EQ(PtyName(10), "Pop music");
  EXPECT_EQ(PtyName(14), "Serious classical");
  EXPECT_EQ(PtyName(15), "Other music");
  EXPECT_EQ(PtyName(16), "Weather");
  EXPECT_EQ(PtyName(30), "Alarm test");
  EXPECT_EQ(PtyName(31), "Alarm");
  // Numbers outside 0 to 31 give an empty name and must not index past the list.
  EXPECT_EQ(PtyName(32), "");
  EXPECT_EQ(PtyName(-1), "");
}

TEST(ClockTime, GroupsOfKnownDates) {
  struct Case {
    test::Words words;
    long mjd;
    Date date;
    int hour;
    int minute;
    std::string report;
  };
  // Worked by hand as test::kClockTimeGroup (here without TP and PTY); 2000-01-01 is day number
  // 51544 = 1 1001 0010 0101 1000, hour 23 = 1 0111, minute 59.
  const Case cases[] = {
      {{0x1A2F, 0x4001, 0xD7A4, 0xC880},
       60370,
       {2024, 3, 1},
       12,
       34,
       "CT      2024-03-01 12:34 UTC, local offset +00:00 (MJD 60370)\n"},
      {{0x1A2F, 0x4001, 0x92B1, 0x7EC0},
       51544,
       {2000, 1, 1},
       23,
       59,
       "CT      2000-01-01 23:59 UTC, local offset +00:00 (MJD 51544)\n"},
  };
  for (const Case& c : cases) {
    const Station station = Decoded({c.words});
    // Stops here if no time was decoded, because ct is dereferenced below.
    ASSERT_TRUE(station.ct);
    EXPECT_EQ(station.ct->mjd, c.mjd);
    EXPECT_EQ(station.ct->date(), c.date);
    EXPECT_EQ(station.ct->hour, c.hour);
    EXPECT_EQ(station.ct->minute, c.minute);
    EXPECT_EQ(station.ct->offset_half_hours, 0);
    EXPECT_THAT(Report({c.words}), HasSubstr(c.report));
  }
}

TEST(ClockTime, DayNumbersAroundBit16) {
  struct Case {
    long mjd;
    Date date;
  };
  // 15079 and 88127 are the first and last day numbers that give a date. Between them lie a leap
  // day in 2000 and the step from 65535 to 65536, where a day number kept in 16 bits would wrap to
  // 0.
  const Case cases[] = {
      {15079, {1900, 3, 1}},  {51543, {1999, 12, 31}}, {51544, {2000, 1, 1}},
      {51603, {2000, 2, 29}}, {60370, {2024, 3, 1}},   {65535, {2038, 4, 22}},
      {65536, {2038, 4, 23}}, {88127, {2100, 2, 28}},
  };
  for (const Case& c : cases) {
    // Block 2 bits 1 and 0 are day-number bits 16 and 15, block 3 bits 15 to 1 bits 14 to 0.
    const auto block2 = static_cast<std::uint16_t>(0x4000 | (c.mjd >> 15));
    // The shift leaves bit 0 clear, which belongs to the hour. Bits 15 and 16 are masked off
    // because block 2 carries them.
    const auto block3 = static_cast<std::uint16_t>((c.mjd & 0x7FFF) << 1);
    const ClockTime ct = ClockTimeOf(block2, block3, 0);
    EXPECT_EQ(ct.mjd, c.mjd);
    EXPECT_EQ(ct.date(), c.date) << c.mjd;
    // Checks the test data itself: the upper day-number bit in block 2 is in use from 65536 on and
    // not before.
    EXPECT_EQ(block2 & 2u, c.mjd >= 65536 ? 2u : 0u) << c.mjd;
  }
  // The days just outside the range give no date, nor do the smallest and largest values that 17
  // bits can hold.
  EXPECT_FALSE(DateOfMjd(15078));
  EXPECT_FALSE(DateOfMjd(88128));
  EXPECT_FALSE(DateOfMjd(0));
  EXPECT_FALSE(DateOfMjd(131071));
}

// Blocks 2 to 4 of the clock-time groups above, with offset bits set in block 4.
TEST(ClockTime, LocalOffsetAndIsoText) {
  ClockTime ct = ClockTimeOf(0x4001, 0xD7A4, 0xC880);
  EXPECT_EQ(IsoLocalTime(ct), "2024-03-01T12:34:00+00:00");
  ct = ClockTimeOf(0x4001, 0xD7A4, 0xC880 | 0x03);  // +1:30
  EXPECT_EQ(ct.offset_half_hours, 3);
  EXPECT_EQ(IsoLocalTime(ct), "2024-03-01T14:04:00+01:30");
  // 0xD7A5 sets the top hour bit, so the hour is 16 + 7 = 23. 0x20 is the sign and 2 the half
  // hours, so 22:59 stays on the same day.
  ct = ClockTimeOf(0x4001, 0xD7A5, 0x7EC0 | 0x20 | 0x02);  // 23:59 UTC, -1:00
  EXPECT_EQ(IsoLocalTime(ct), "2024-03-01T22:59:00-01:00");
  // Without the sign bit the hour is added: 23:59 becomes 00:59 and the date has to move on with
  // it.
  ct = ClockTimeOf(0x4001, 0xD7A5, 0x7EC0 | 0x02);  // 23:59 UTC, +1:00: the next day
  EXPECT_EQ(IsoLocalTime(ct), "2024-03-02T00:59:00+01:00");
}

TEST(ClockTime, ImpossibleFieldsAreShownAsSuch) {
  // Hour 31, minute 63, day number 0.
  EXPECT_THAT(Report({{0x1A2F, 0x4000, 0x0001, 0xFFC0}}),
              HasSubstr("CT      not a valid date and time: MJD 0, hour 31, minute 63\n"));
}

TEST(Charset, Cp437AndTheRdsTable) {
  struct Case {
    unsigned char byte;
    std::string cp437;
    std::string rds;
  };
  // "A" is the one row where both tables agree. The dollar sign moves to 0xAB in the RDS table,
  // and the carriage return gets a visible glyph in both, so it cannot break a report line.
  const Case cases[] = {
      {'A', "A", "A"},
      {'$', "$", "\xC2\xA4"},
      {0x84, "\xC3\xA4", "\xC3\xAD"},
      {0x8D, "\xC3\xAC", "\xC3\x9F"},
      {0xAB, "\xC2\xBD", "$"},
      {0xA9, "\xE2\x8C\x90", "\xE2\x82\xAC"},
      {0x0D, "\xE2\x99\xAA", "\xE2\x90\x8D"},
  };
  for (const Case& c : cases) {
    // The byte is widened to int so that a failure prints its number and not a raw character.
    EXPECT_EQ(Glyph(c.byte, Charset::kCp437), c.cp437) << int{c.byte};
    EXPECT_EQ(Glyph(c.byte, Charset::kRdsBasic), c.rds) << int{c.byte};
    // TablesDiffer has to agree with the glyphs, since the "*" marks in the report tell the reader
    // where the choice of table matters.
    EXPECT_EQ(TablesDiffer(c.byte), c.cp437 != c.rds);
  }
}

}  // namespace
}  // namespace rdsdecode
