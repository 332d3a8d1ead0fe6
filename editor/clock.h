// The editor's clock: the local time of day, as the screen shows it.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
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

// "YYYY-MM-DD hh:mm:ss" of `when` in local time, as the log and STATUS show it.
std::string DateTimeText(std::time_t when);

}  // namespace zefr
