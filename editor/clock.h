// The editor's clock: the local time of day, as the screen shows it.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace zefr {

// The local time of day since midnight.
using TimeOfDayClock = std::function<std::chrono::milliseconds()>;
std::chrono::milliseconds SystemTimeOfDay();

// "hh:mm:ss" rounded to the nearest second: hundredths of 50 or more count as
// the next second, so 23:59:59.60 shows 00:00:00.
std::string TimeText(std::chrono::milliseconds time_of_day);

// How long the idle step waits for a key: until the shown second changes, and
// at most 50 ms.
std::chrono::milliseconds IdleWait(std::chrono::milliseconds time_of_day);

// The clock-time cycle's rule, the same for the editor at the terminal and
// the headless one: the clock-time upload of a minute is due at the first
// wake-up whose time is at or past second 01 of that minute, and only once.
// A wake-up just before the second turns waits for the next one; a minute
// that a load or a suspended machine spends elsewhere gets its upload at the
// first wake-up after it, within the minute; minutes that pass while the
// machine sleeps are not made up for. A minute whose second 01 passed while
// CT was off (CT turned on at second 10) has none: the next minute's comes.
class ClockTimeMinute {
 public:
  // Whether the clock-time upload is due at `time_of_day` (a wake-up) while
  // the current page's CT is on; true at most once for each minute.
  bool Due(bool clock_time_on, std::chrono::milliseconds time_of_day);
  // From `time_of_day` to second 01 of the minute whose upload comes next.
  std::chrono::milliseconds UntilNext(std::chrono::milliseconds time_of_day) const;

 private:
  std::optional<long long> served_minute_;
  std::optional<long long> last_wake_;
  bool last_on_ = false;
};

// "YYYY-MM-DD hh:mm:ss" of `when` in local time, as the log and STATUS show it.
std::string DateTimeText(std::time_t when);

}  // namespace zefr
