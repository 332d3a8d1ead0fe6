/*
 * Ties the rounding of the shown time and the length of an idle wait to the same half-second
 * boundary.
 */
#include "clock.h"

#include <gtest/gtest.h>

namespace zefr {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds At(int h, int m, int s, int ms = 0) {
  return milliseconds(((h * 60 + m) * 60 + s) * 1000 + ms);
}

TEST(Clock, TimeTextRoundsToTheNearestSecond) {
  struct Case {
    milliseconds time;
    const char* text;
  };
  // 23:59:59.600 rounds past midnight to 00:00:00, not to 24:00:00.
  for (Case c : {Case{At(0, 0, 0), "00:00:00"}, Case{At(12, 34, 56, 490), "12:34:56"},
                 Case{At(12, 34, 56, 500), "12:34:57"}, Case{At(9, 5, 59, 999), "09:06:00"},
                 Case{At(23, 59, 59, 600), "00:00:00"}, Case{At(23, 59, 59, 499), "23:59:59"}}) {
    EXPECT_EQ(TimeText(c.time), c.text) << c.time.count();
  }
}

TEST(Clock, IdleWaitEndsByTheNextShownSecondAndWithin50ms) {
  struct Case {
    int phase_ms;
    int wait_ms;
  };
  // The shown second changes at phase 500: from 460 that is 40 ms away, from 990 it is 510 ms, so
  // the cap of 50 applies.
  const Case cases[] = {{0, 50}, {449, 50}, {460, 40}, {499, 1}, {500, 50}, {990, 50}};
  for (const Case& c : cases) {
    EXPECT_EQ(IdleWait(At(10, 0, 0, c.phase_ms)), milliseconds(c.wait_ms)) << c.phase_ms;
  }
}

}  // namespace
}  // namespace zefr
