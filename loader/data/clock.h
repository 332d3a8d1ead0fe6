// The calendar and clock that the clock-time group reads: the machine's, or a UTC clock on any
// source of seconds.
#pragma once

#include <ctime>
#include <functional>

namespace vornik {

struct Date {
  int year;   // four digits
  int month;  // 1 to 12
  int day;    // 1 to 31
};

struct TimeOfDay {
  int hour;    // 0 to 23
  int minute;  // 0 to 59
};

// The PC's calendar and clock, asked separately: the builder reads the date, then the time, then
// the offset.
struct Clock {
  std::function<Date()> date;
  std::function<TimeOfDay()> time;
  // The local time offset that goes with the date and time, in half hours, east of UTC positive;
  // a clock without one sends 0.
  std::function<int()> offset_half_hours = nullptr;
};

// The local date and time of this machine, as they stand at each request, with offset 0.
Clock system_clock();

// The UTC date and time of `now()` and the local time offset of this machine's time zone at that
// moment, daylight saving included, rounded to the nearest half hour. The date request reads
// `now`; the time and offset requests describe that same moment.
Clock utc_clock(std::function<std::time_t()> now);

}  // namespace vornik
