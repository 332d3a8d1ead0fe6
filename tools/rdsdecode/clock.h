// Clock time and date of a type 4A group (IEC 62106, 3.1.5.6).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rdsdecode {

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;

  friend bool operator==(const Date&, const Date&) = default;
};

// IEC 62106, Annex G: Modified Julian Day to year, month and day; valid from
// 1 March 1900 to 28 February 2100, nullopt outside.
std::optional<Date> DateOfMjd(long mjd);

struct ClockTime {
  long mjd = 0;               // 17 bits
  int hour = 0;               // 5 bits, UTC
  int minute = 0;             // 6 bits
  int offset_half_hours = 0;  // local time offset, signed

  std::optional<Date> date() const { return DateOfMjd(mjd); }
  bool valid() const { return date() && hour < 24 && minute < 60; }
};

// The fields of blocks 2, 3 and 4 of a 4A group.
ClockTime ClockTimeOf(std::uint16_t block2, std::uint16_t block3, std::uint16_t block4);

// "+01:30", "-05:00"
std::string OffsetText(int offset_half_hours);

// Local time as ISO 8601 with its offset, "2024-03-01T12:34:00+00:00", for a
// valid clock time; the day moves when the offset crosses midnight.
std::string IsoLocalTime(const ClockTime& ct);

}  // namespace rdsdecode
