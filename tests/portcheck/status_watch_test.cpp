// The report of a watch from status reads at given times.
#include "status_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace portcheck {
namespace {

using namespace std::chrono_literals;

// One status read: its distance from the clock's epoch and the register byte exactly as read, with
// the busy bit not yet inverted.
struct Read {
  std::chrono::milliseconds at;
  std::uint8_t raw;
};

// Feeds the reads in list order with made-up times, so no test sleeps or depends on the real
// clock. The tests list their reads in ascending time.
StatusWatch watched(const std::vector<Read>& reads) {
  StatusWatch watch;
  for (const Read& read : reads) watch.add(Clock::time_point{} + read.at, read.raw);
  return watch;
}

// Idle lines (busy released, acknowledge, select and error high) with paper end low or high.
constexpr std::uint8_t kLow = 0x5F, kHigh = 0x7F;

TEST(StatusWatch, ReadyPulsesGiveTheirCountPeriodAndWidth) {
  struct Case {
    const char* name;
    std::vector<Read> reads;
    std::string summary;
    int pulses;
  };
  // In the first case the rises at 100, 1851 and 3603 ms give (3603 - 100) / 2 = 1751.5 ms, shown
  // as 1.752 s. A level already high at the first read is not counted as a pulse, and one still
  // high at the last read counts but has no width. The last case toggles 0x80, 0x40 and 0x08 but
  // leaves paper end, 0x20, alone.
  const Case cases[] = {
      {"three pulses of the encoder",
       {{0ms, kLow},
        {100ms, kHigh},
        {188ms, kLow},
        {1851ms, kHigh},
        {1939ms, kLow},
        {3603ms, kHigh},
        {3690ms, kLow},
        {4000ms, kLow}},
       "3 ready pulses: ready pulse every 1.752 s, 88 ms wide",
       3},
      {"high at the start: that pulse has no width, the next has",
       {{0ms, kHigh}, {50ms, kLow}, {1000ms, kHigh}, {1090ms, kLow}, {2000ms, kHigh}},
       "2 ready pulses: ready pulse every 1.000 s, 90 ms wide",
       2},
      {"one pulse",
       {{0ms, kLow}, {500ms, kHigh}, {588ms, kLow}, {1000ms, kLow}},
       "1 ready pulse, 88 ms wide: watch longer (--seconds) for the period",
       1},
      {"none, paper end high",
       {{0ms, kHigh}, {2500ms, kHigh}},
       "no ready pulse in 2.5 s (paper end stayed high): check the cable and the encoder's power",
       0},
      {"none, paper end low",
       {{0ms, kLow}, {5000ms, kLow}},
       "no ready pulse in 5.0 s (paper end stayed low): check the cable and the encoder's power",
       0},
      {"other lines change, paper end does not",
       {{0ms, kLow}, {10ms, kLow ^ 0x80}, {20ms, kLow ^ 0x48}, {1000ms, kLow}},
       "no ready pulse in 1.0 s (paper end stayed low): check the cable and the encoder's power",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StatusWatch watch = watched(c.reads);
    EXPECT_EQ(watch.ready_summary(), c.summary);
    EXPECT_EQ(watch.ready_pulses(), c.pulses);
  }
}

TEST(StatusWatch, EachLineShowsItsLevelWithBusyInverted) {
  // Register 0x87: busy bit set (the line low), acknowledge, paper end, select, error low.
  const StatusWatch still = watched({{0ms, 0x87}, {10ms, 0x87}});
  // Both reads are equal, so each line shows a plain level and no change count. The 10 ms between
  // them round to 0.0 s.
  EXPECT_EQ(still.report(),
            "  busy         pin 11  low\n"
            "  acknowledge  pin 10  low\n"
            "  paper end    pin 12  low\n"
            "  select       pin 13  low\n"
            "  error        pin 15  low\n"
            "Encoder ready line (paper end): no ready pulse in 0.0 s (paper end stayed low): "
            "check the cable and the encoder's power\n");
  // Paper end rises at 10 ms and falls at 20 ms: two changes but one pulse. Error falls in the
  // same read, since 0x7F and 0x57 differ in 0x28, so one read must be able to update several
  // lines.
  const StatusWatch moving = watched({{0ms, 0x5F}, {10ms, 0x7F}, {20ms, 0x57}, {30ms, 0x5F}});
  EXPECT_EQ(moving.report(),
            "  busy         pin 11  high\n"
            "  acknowledge  pin 10  high\n"
            "  paper end    pin 12  changed 2 times, now low\n"
            "  select       pin 13  high\n"
            "  error        pin 15  changed 2 times, now high\n"
            "Encoder ready line (paper end): 1 ready pulse, 10 ms wide: watch longer (--seconds) "
            "for the period\n");
}

}  // namespace
}  // namespace portcheck
