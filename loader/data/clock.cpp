/*
 * Builds two kinds of Clock from closures. The system clock asks the time anew at each request and
 * leaves the offset function empty. The UTC clock fixes one moment at the date request and derives
 * time and offset from it, so the date has to be asked first.
 */
#include "data/clock.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vornik {

Clock system_clock() {
  return {
      [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
      },
      [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return TimeOfDay{local.tm_hour, local.tm_min};
      },
  };
}

Clock utc_clock(std::function<std::time_t()> now) {
  // Shared by the closures and by copies of the Clock; until the first date request it is 0, the
  // epoch.
  const auto moment = std::make_shared<std::time_t>(0);
  const auto utc = [moment] {
    std::tm fields{};
    gmtime_r(moment.get(), &fields);
    return fields;
  };
  return {
      [now, moment, utc] {
        *moment = now();
        const std::tm fields = utc();
        return Date{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday};
      },
      [utc] {
        const std::tm fields = utc();
        return TimeOfDay{fields.tm_hour, fields.tm_min};
      },
      [moment] {
        std::tm local{};
        localtime_r(moment.get(), &local);
        // The group holds at most 31 half hours; every zone in use is within 14 hours.
        const long half_hours = std::lround(static_cast<double>(local.tm_gmtoff) / 1800.0);
        // An offset of 20700 seconds is 11.5 half hours and gives 12.
        return static_cast<int>(std::clamp(half_hours, -31L, 31L));
      },
  };
}

}  // namespace vornik
