/*
 * Builds the PS and RT cell images from a small configuration and compares their blocks, read back
 * as numbers, with words worked out by hand or check words from a separate oracle. Most tests go
 * the same way: config_with() gives a base, the test changes a few fields, build() runs
 * build_images() with a clock, and word() and check() pick blocks out of the result. A FixedClock
 * makes the clock-time group predictable and records whether and in what order the clock was
 * asked. The last test uses the system clock instead and decodes the group that was sent.
 */
#include "data/groups.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "data/cells.h"
#include "rds_oracle.h"

namespace vornik {
namespace {

// A clock that always shows one date and time and logs the order of the requests.
struct FixedClock {
  Date date;
  TimeOfDay time;
  std::vector<std::string> requests;

  // Both lambdas hold `this`, so the FixedClock must outlive the Clock it hands out. The request
  // log is not emptied between builds, so a test that builds several times sees the requests of
  // all of them.
  Clock clock() {
    return {[this] {
              requests.push_back("date");
              return date;
            },
            [this] {
              requests.push_back("time");
              return time;
            }};
  }
};

// The AF words get the filler 0xCDCD, then the first eight cells of word 0 are overwritten with
// 224 (0xE0). Word 0 therefore reads 0xE0CD, which shows both that the words are sent in order and
// that the high byte comes first.
LoaderConfig config_with(unsigned pi, unsigned tp, unsigned pty) {
  LoaderConfig c;
  put_bits(c.pi_bits, 0, 16, pi);
  c.tp = static_cast<Cell>(tp);
  put_bits(c.pty_bits, 0, 5, pty);
  for (auto& word : c.af_words) put_bits(word, 0, 16, 0xCDCD);
  put_bits(c.af_words[0], 0, 8, 224);
  c.ps_text.fill(' ');
  c.rt_text.fill(' ');
  return c;
}

// The span is over mutable cells, so an image from a const Images cannot be passed here; tests
// that read blocks keep their Images non-const.
unsigned long word(std::span<Cell> image, std::size_t group, std::size_t block) {
  return cells_value(info_word(image, group, block));
}

unsigned long check(std::span<Cell> image, std::size_t group, std::size_t block) {
  return cells_value(check_word(image, group, block));
}

struct Images {
  PsImage ps;
  RtImage rt;
};

// Each call returns its own copy of both images, so results of different configurations can be
// compared side by side.
Images build(const LoaderConfig& config, const Clock& clock) {
  Images images;
  images.ps.fill(1);  // every build starts from cleared images
  images.rt.fill(1);
  build_images(config, clock, images.ps, images.rt);
  return images;
}

TEST(PsGroups, BlockTwoValues) {
  FixedClock clock{{2024, 3, 1}, {12, 34}, {}};
  LoaderConfig c = config_with(0x1A2F, 1, 0b00001);
  c.ms = 1;
  c.di_bits = {0, 0, 0, 1};
  Images im = build(c, clock.clock());
  // From the top: group type 0, TP 0x400, PTY 1 shifted by five is 0x20, MS 0x08, segment 0; the
  // sum is 0x428.
  EXPECT_EQ(word(im.ps, 0, 1), 0x0428u);
  EXPECT_EQ(check(im.ps, 0, 1), 0x32Cu);
  // Group g carries di_bits[g] in bit 2. Only the last one is set, so group 3 adds 4 for it and 3
  // for its segment: 0x428 + 7 = 0x42F.
  EXPECT_EQ(word(im.ps, 3, 1), 0x042Fu);
  EXPECT_EQ(word(im.ps, 1, 1), 0x0429u);  // segment address 01
  EXPECT_EQ(word(im.ps, 2, 1), 0x042Au);
  c.ta = 1;
  im = build(c, clock.clock());
  // TA is bit 4, so setting it adds 0x10 to 0x428.
  EXPECT_EQ(word(im.ps, 0, 1), 0x0438u);
  EXPECT_TRUE(clock.requests.empty());
}

TEST(PsGroups, PiAfAndText) {
  LoaderConfig c = config_with(0x1234, 0, 0);
  // The 0xFF at the end checks that a character above 127 keeps all eight bits and is not
  // sign-extended into its neighbour 'G'.
  c.ps_text = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 0xFF};
  FixedClock clock{{2024, 3, 1}, {12, 34}, {}};
  Images im = build(c, clock.clock());
  for (std::size_t g = 0; g < 4; ++g) {
    EXPECT_EQ(word(im.ps, g, 0), 0x1234u);
    // The check word depends on the information word and the block's position, not on the group,
    // so the same PI gives the same value in all four groups.
    EXPECT_EQ(check(im.ps, g, 0), 0x06Au);
  }
  EXPECT_EQ(word(im.ps, 0, 2), 0xE0CDu);
  for (std::size_t g = 1; g < 4; ++g) EXPECT_EQ(word(im.ps, g, 2), 0xCDCDu);
  EXPECT_EQ(word(im.ps, 0, 3), 0x4142u);
  EXPECT_EQ(word(im.ps, 3, 3), 0x47FFu);
  // Four groups of 104 bits fill cells 0 to 415. The rest must be zero, and since build() filled
  // the image with ones, this holds only if build_images() clears it.
  for (std::size_t i = 416; i < 512; ++i) EXPECT_EQ(im.ps[i], 0) << i;
}

TEST(RtGroups, BlockTwoAndText) {
  LoaderConfig c = config_with(0x1A2F, 1, 0b00001);
  for (std::size_t i = 0; i < 64; ++i) c.rt_text[i] = static_cast<unsigned char>('0' + i);
  FixedClock clock{{2024, 3, 1}, {12, 34}, {}};
  Images im = build(c, clock.clock());
  // Type 2 gives 0x2000, TP 0x400, PTY 0x20, and the low four bits are the segment, here 15. The
  // A/B flag is bit 4, which turns 0x242F into 0x243F below.
  EXPECT_EQ(word(im.rt, 15, 1), 0x242Fu);
  EXPECT_EQ(word(im.rt, 0, 1), 0x2420u);
  for (std::size_t g = 0; g < 16; ++g) {
    EXPECT_EQ(word(im.rt, g, 0), 0x1A2Fu);
    // Group g holds characters 4g to 4g + 3, two in each block with the earlier one in the high
    // byte. Group 1 has 0x34 and 0x35 in block three, so its word is 0x3435.
    EXPECT_EQ(word(im.rt, g, 2), (0x30u + 4 * g) << 8 | (0x31u + 4 * g));
    EXPECT_EQ(word(im.rt, g, 3), (0x32u + 4 * g) << 8 | (0x33u + 4 * g));
  }
  c.ab_flag = 1;
  im = build(c, clock.clock());
  EXPECT_EQ(word(im.rt, 15, 1), 0x243Fu);
  im = build(config_with(0x1A2F, 0, 0), clock.clock());
  EXPECT_EQ(word(im.rt, 5, 1), 0x2005u);
}

TEST(ModifiedJulianDay, DaysOfTheStandardConversion) {
  struct Case {
    Date date;
    long mjd;
  };
  // The dates cover a year's end, a leap day in a century year, and the step from 65535 to 65536,
  // where the day number outgrows 16 bits.
  const Case cases[] = {
      {{1999, 12, 31}, 51543}, {{2000, 1, 1}, 51544},  {{2000, 2, 29}, 51603},
      {{2024, 3, 1}, 60370},   {{2038, 4, 22}, 65535}, {{2038, 4, 23}, 65536},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(modified_julian_day(c.date), c.mjd) << c.date.year << "-" << c.date.month;
  }
}

TEST(ClockTimeGroup, WordsOfTheExamples) {
  struct Case {
    Date date;
    TimeOfDay time;
    unsigned long b2, b3, b4;
  };
  // By hand from the group's layout: MJD 60370 (0xEBD2), 51544 (0xC958), 65536 and 65535.
  const Case cases[] = {
      {{2024, 3, 1}, {12, 34}, 0x4001, 0xD7A4, 0xC880},
      {{2000, 1, 1}, {23, 59}, 0x4001, 0x92B1, 0x7EC0},
      {{2038, 4, 23}, {0, 0}, 0x4002, 0x0000, 0x0000},  // day number 65536: bit 16 set
      {{2038, 4, 22}, {16, 1}, 0x4001, 0xFFFF, 0x0040},
  };
  // The 17-bit day number is split: its top two bits end block two, the other 15 fill block three
  // above the hour's top bit. For 60370 at 12:34, 0xEBD2 doubled and cut to 16 bits is 0xD7A4;
  // then 12 << 12 plus 34 << 6 gives 0xC880. At 23:59 the hour's top bit is set, which makes
  // 0x92B0 into 0x92B1.
  for (const Case& c : cases) {
    FixedClock clock{c.date, c.time, {}};
    LoaderConfig config = config_with(0x1A2F, 0, 0);
    config.ct_mode = 1;
    Images im = build(config, clock.clock());
    EXPECT_EQ(word(im.rt, 0, 1), c.b2);
    EXPECT_EQ(word(im.rt, 0, 2), c.b3);
    EXPECT_EQ(word(im.rt, 0, 3), c.b4);
    EXPECT_EQ(clock.requests, (std::vector<std::string>{"date", "time"}));
  }
}

TEST(ClockTimeGroup, TakesTheSlotOfTheModeWithFullCheckwords) {
  LoaderConfig config = config_with(0x1A2F, 1, 0b01010);
  config.rt_text.fill('x');
  FixedClock clock{{2024, 3, 1}, {12, 34}, {}};
  for (const std::int16_t mode : {std::int16_t{1}, std::int16_t{2}}) {
    config.ct_mode = mode;
    Images im = build(config, clock.clock());
    // Mode 1 puts the clock-time group in the first slot and mode 2 in the last; the other 15
    // slots must still be radiotext.
    const std::size_t slot = mode == 1 ? 0 : 15;
    for (std::size_t g = 0; g < 16; ++g) {
      EXPECT_EQ(word(im.rt, g, 0), 0x1A2Fu);
      EXPECT_EQ(word(im.rt, g, 1) >> 12, g == slot ? 4u : 2u) << "mode " << mode << " group " << g;
      for (std::size_t b = 0; b < 4; ++b) {
        const auto info = static_cast<std::uint16_t>(word(im.rt, g, b));
        // Replacing a group changes its information words, so its check words must be made anew.
        // Comparing every block with the oracle would catch ones left over from the radiotext.
        EXPECT_EQ(check(im.rt, g, b), rds_oracle::checkword(info, rds_oracle::group_offsets()[b]));
      }
    }
    EXPECT_EQ(word(im.rt, slot, 1), 0x4000u | 1 << 10 | 0b01010 << 5 | 1);  // TP, PTY, MJD bit 15
  }
}

TEST(ClockTimeGroup, SecondPassRebuildsTheRadiotextGroup) {
  LoaderConfig config = config_with(0x1A2F, 1, 0b01010);
  config.rt_text.fill('x');
  FixedClock clock{{2024, 3, 1}, {12, 34}, {}};
  const Images plain = build(config, clock.clock());
  config.ct_mode = 1;
  const Images first = build(config, clock.clock());
  config.ct_mode = 3;
  const Images second = build(config, clock.clock());
  EXPECT_NE(first.rt, plain.rt);
  EXPECT_EQ(first.ps, plain.ps);
  EXPECT_EQ(second.ps, plain.ps);
  // Mode 3 must give back the radiotext group that mode 1 had replaced, with no trace of the clock
  // time.
  EXPECT_EQ(second.rt, plain.rt);
  EXPECT_EQ(clock.requests.size(), 2u);  // only the CT mode 1 build read the clock
}

// The date and time that a clock-time group carries, as MJD and minutes of the day.
std::pair<unsigned long, unsigned long> carried(std::span<Cell> rt) {
  // The reverse of the split above: 0x4001 and 0xD7A4 give 0x8000 | 0x6BD2, day 60370, and 0xC880
  // gives 12:34, minute 754. The low six bits of block four are not looked at.
  const unsigned long b2 = word(rt, 0, 1), b3 = word(rt, 0, 2), b4 = word(rt, 0, 3);
  const unsigned long mjd = (b2 & 3) << 15 | b3 >> 1;
  const unsigned long hour = (b3 & 1) << 4 | b4 >> 12;
  return {mjd, hour * 60 + (b4 >> 6 & 0x3F)};
}

std::pair<unsigned long, unsigned long> local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // std::tm counts years from 1900 and months from 0, while Date takes the calendar numbers.
  const long mjd = modified_julian_day({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
  return {static_cast<unsigned long>(mjd),
          static_cast<unsigned long>(local.tm_hour * 60 + local.tm_min)};
}

TEST(SystemClock, SendsTheLocalDateAndTime) {
  LoaderConfig config = config_with(0x1A2F, 0, 0);
  config.ct_mode = 1;
  const auto before = local_now();
  Images im = build(config, system_clock());
  const auto after = local_now();
  const auto sent = carried(im.rt);
  // The minute may change while the image is built, so the time sent may match the reading before
  // or the one after.
  EXPECT_TRUE(sent == before || sent == after);
}

}  // namespace
}  // namespace vornik
