/*
 * Turns a local time of day into screen text, wait lengths and the once-a-minute decision on
 * clock-time uploads. Only SystemTimeOfDay reads the clock; the other functions work on the time
 * passed in. Due records each wake-up in the object, and UntilNext reads that record without
 * changing it.
 */
#include "clock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace zefr {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLongestIdleWait{50};

}  // namespace

milliseconds SystemTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return milliseconds((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000LL +
                      now.tv_nsec / 1'000'000);
}

std::string TimeText(milliseconds time_of_day) {
  // 86399600 ms rounds to 86400 s and wraps to 0; adding a day before the last remainder keeps
  // negative times in range.
  const long long seconds = ((time_of_day.count() + 500) / 1000 % 86400 + 86400) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

milliseconds IdleWait(milliseconds time_of_day) {
  // The shown second changes where the hundredths reach 50.
  const long long phase = time_of_day.count() % 1000;
  // Phase 480 waits 20 ms; phase 500 gives 1000, which the cap cuts to 50.
  const milliseconds until_change{phase < 500 ? 500 - phase : 1500 - phase};
  return std::min(until_change, kLongestIdleWait);
}

namespace {

constexpr long long kMinute = 60'000;
constexpr long long kSecond01 = 1'000;

long long MinuteOf(milliseconds time_of_day) {
  const long long t = time_of_day.count();
  // Rounds down below zero too: -1 gives minute -1, where plain division would give 0.
  return t >= 0 ? t / kMinute : (t - kMinute + 1) / kMinute;
}

}  // namespace

bool ClockTimeMinute::Due(bool clock_time_on, milliseconds time_of_day) {
  const long long now = time_of_day.count();
  const long long minute = MinuteOf(time_of_day);
  const long long second_01 = minute * kMinute + kSecond01;
  bool due = false;
  if (now >= second_01 && served_minute_ != minute) {
    // A minute whose second 01 the editor saw pass with CT off has none.
    const bool seen_off = last_wake_ && *last_wake_ >= second_01 && !last_on_;
    due = clock_time_on && !seen_off;
    // Marked even with CT off, so after a wake-up at second 5, CT switched on at second 10 waits
    // for the next minute.
    served_minute_ = minute;
  }
  last_wake_ = now;
  last_on_ = clock_time_on;
  return due;
}

milliseconds ClockTimeMinute::UntilNext(milliseconds time_of_day) const {
  const long long now = time_of_day.count();
  const long long minute = MinuteOf(time_of_day);
  const long long this_one = minute * kMinute + kSecond01;
  if (now < this_one) return milliseconds(this_one - now);
  // Second 01 has passed but Due has not handled this minute yet, so no wait.
  if (served_minute_ != minute) return milliseconds(0);
  return milliseconds(this_one + kMinute - now);
}

std::string DateTimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace zefr
