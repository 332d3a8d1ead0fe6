/*
 * Unpacks a clock-time group and writes it as local ISO 8601 text: IsoLocalTime applies the
 * offset, carries into the day and has DateOfMjd find the date.
 */
#include "clock.h"

#include <cstdio>

#include "block.h"

namespace rdsdecode {

std::optional<Date> DateOfMjd(long mjd) {
  // 15079 is 1 March 1900 and 88127 is 28 February 2100, the range the
  // formula holds for.
  if (mjd < 15079 || mjd > 88127) return std::nullopt;
  const double day_number = static_cast<double>(mjd);
  const long y1 = static_cast<long>((day_number - 15078.2) / 365.25);
  const long y1_days = static_cast<long>(static_cast<double>(y1) * 365.25);
  const long m1 =
      static_cast<long>((day_number - 14956.1 - static_cast<double>(y1_days)) / 30.6001);
  const long day = mjd - 14956 - y1_days - static_cast<long>(static_cast<double>(m1) * 30.6001);
  // January and February count as months of the year before, with m1 14 and 15. MJD 60000 gives y1
  // 122, m1 15, day 25 and k 1: 25 February 2023.
  const long k = (m1 == 14 || m1 == 15) ? 1 : 0;
  return Date{static_cast<int>(1900 + y1 + k), static_cast<int>(m1 - 1 - k * 12),
              static_cast<int>(day)};
}

ClockTime ClockTimeOf(std::uint16_t block2, std::uint16_t block3, std::uint16_t block4) {
  ClockTime ct;
  // The day number has 17 bits, the top two from block 2; the hour's top bit is the last of block
  // 3.
  ct.mjd = static_cast<long>((Field(block2, 1, 2) << 15) | Field(block3, 15, 15));
  ct.hour = static_cast<int>((Field(block3, 0, 1) << 4) | Field(block4, 15, 4));
  ct.minute = static_cast<int>(Field(block4, 11, 6));
  const int half_hours = static_cast<int>(Field(block4, 4, 5));
  ct.offset_half_hours = Field(block4, 5, 1) ? -half_hours : half_hours;
  return ct;
}

std::string OffsetText(int offset_half_hours) {
  const int magnitude = offset_half_hours < 0 ? -offset_half_hours : offset_half_hours;
  char text[24];
  std::snprintf(text, sizeof text, "%c%02d:%02d", offset_half_hours < 0 ? '-' : '+', magnitude / 2,
                magnitude % 2 * 30);
  return text;
}

std::string IsoLocalTime(const ClockTime& ct) {
  long mjd = ct.mjd;
  int minutes = ct.hour * 60 + ct.minute + ct.offset_half_hours * 30;
  // One day's carry is enough even for the largest fields: 31 * 60 + 63 + 31 * 30 is 2853, and
  // less 1440 is 1413.
  if (minutes < 0) {
    minutes += 24 * 60;
    --mjd;
  } else if (minutes >= 24 * 60) {
    minutes -= 24 * 60;
    ++mjd;
  }
  const std::optional<Date> date = DateOfMjd(mjd);
  if (!date) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:00%s", date->year, date->month,
                date->day, minutes / 60, minutes % 60, OffsetText(ct.offset_half_hours).c_str());
  return text;
}

}  // namespace rdsdecode
