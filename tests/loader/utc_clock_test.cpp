// The clock-time group with --clock=utc: the UTC date and time and the local time offset of the
// machine's time zone at that moment, for fixed time zones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "data/cells.h"
#include "data/clock.h"
#include "data/groups.h"

namespace vornik {
namespace {

// The moment of a UTC date and time, from its day number: the Unix epoch is MJD 40587.
std::time_t utc_moment(long mjd, int hour, int minute) {
  return static_cast<std::time_t>((mjd - 40587) * 86400L + hour * 3600L + minute * 60L);
}

// Sets TZ for the test and puts the earlier value back afterwards.
class TimeZone : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // An unknown zone name would silently be UTC: the zone's file must be there (Debian: tzdata).
  void use(const std::string& zone) {
    ASSERT_TRUE(zone.find('/') == std::string::npos ||
                std::filesystem::exists("/usr/share/zoneinfo/" + zone))
        << zone << ": time zone data missing (Debian package tzdata)";
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

struct Words {
  unsigned long b2, b3, b4;
  bool operator==(const Words&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Words& w) {
  char text[32];
  std::snprintf(text, sizeof text, "%04lX %04lX %04lX", w.b2, w.b3, w.b4);
  return out << text;
}

// Blocks 2 to 4 of the clock-time group in RT group 0, TP 0 and PTY 0.
Words clock_time_group(const Clock& clock) {
  LoaderConfig config;
  config.ct_mode = 1;
  PsImage ps{};
  RtImage rt{};
  build_images(config, clock, ps, rt);
  return {cells_value(info_word(rt, 0, 1)), cells_value(info_word(rt, 0, 2)),
          cells_value(info_word(rt, 0, 3))};
}

// The words worked out from the layout: block 2 type 0100 and MJD bits 16, 15; block 3 MJD bits
// 14 to 0 and hour bit 4; block 4 hour bits 3 to 0, minute, offset sense (1 west), half hours.
Words expected_words(long mjd, int hour, int minute, int half_hours) {
  const auto m = static_cast<unsigned long>(mjd);
  const auto h = static_cast<unsigned long>(hour);
  const unsigned long sense = half_hours < 0 ? 1 : 0;
  const auto size = static_cast<unsigned long>(half_hours < 0 ? -half_hours : half_hours);
  return {0x4000 | m >> 15, (m & 0x7FFF) << 1 | h >> 4,
          (h & 0xF) << 12 | static_cast<unsigned long>(minute) << 6 | sense << 5 | size};
}

struct ZoneCase {
  const char* zone;
  long mjd;  // the UTC date
  int hour, minute;
  int half_hours;  // the zone's offset at that moment
  Words words;     // by hand
};

TEST_F(TimeZone, UtcWithTheZonesOffsetAtThatMoment) {
  // MJD 60370 is 2024-03-01 (0xEBD2: bit 15 set, bits 14 to 0 0x6BD2), 60492 is 2024-07-01
  // (0xEC4C), 60399 is 2024-03-30 (0xEBEF).
  const ZoneCase cases[] = {
      // Prague in winter, CET +1:00: 12:34 UTC is 13:34 local.
      {"Europe/Prague", 60370, 12, 34, 2, {0x4001, 0xD7A4, 0xC882}},
      // Prague in summer, CEST +2:00: 12:00 UTC.
      {"Europe/Prague", 60492, 12, 0, 4, {0x4001, 0xD898, 0xC004}},
      // Kolkata, +5:30 all year: 11 half hours.
      {"Asia/Kolkata", 60370, 12, 34, 11, {0x4001, 0xD7A4, 0xC88B}},
      // New York in winter, EST -5:00, and in summer, EDT -4:00: sense bit 0x20.
      {"America/New_York", 60370, 12, 34, -10, {0x4001, 0xD7A4, 0xC8AA}},
      {"America/New_York", 60492, 12, 0, -8, {0x4001, 0xD898, 0xC028}},
      // St John's in winter, NST -3:30.
      {"America/St_Johns", 60370, 12, 34, -7, {0x4001, 0xD7A4, 0xC8A7}},
      // Prague on the night of the change to summer time (2024-03-31 01:00 UTC): 00:59 UTC on
      // the 31st is still +1:00, 01:00 UTC is +2:00 (MJD 60400, 0xEBF0).
      {"Europe/Prague", 60400, 0, 59, 2, {0x4001, 0xD7E0, 0x0EC2}},
      {"Europe/Prague", 60400, 1, 0, 4, {0x4001, 0xD7E0, 0x1004}},
      // UTC itself: offset 0.
      {"UTC", 60370, 23, 59, 0, {0x4001, 0xD7A5, 0x7EC0}},
  };
  for (const ZoneCase& c : cases) {
    use(c.zone);
    const std::time_t moment = utc_moment(c.mjd, c.hour, c.minute);
    const Words sent = clock_time_group(utc_clock([moment] { return moment; }));
    EXPECT_EQ(sent, c.words) << c.zone << " MJD " << c.mjd;
    EXPECT_EQ(sent, expected_words(c.mjd, c.hour, c.minute, c.half_hours)) << c.zone;
  }
}

TEST_F(TimeZone, TheDateTurnsAtUtcMidnightNotAtLocalMidnight) {
  // 2024-03-01 in Prague (+1:00): 00:59 local is 23:59 UTC on 29 February (MJD 60369), 01:00
  // local is 00:00 UTC on 1 March. In New York (-5:00) the UTC date turns at 19:00 local.
  use("Europe/Prague");
  std::time_t moment = utc_moment(60369, 23, 59);
  EXPECT_EQ(clock_time_group(utc_clock([moment] { return moment; })),
            (Words{0x4001, 0xD7A3, 0x7EC2}));
  moment = utc_moment(60370, 0, 0);
  EXPECT_EQ(clock_time_group(utc_clock([moment] { return moment; })),
            (Words{0x4001, 0xD7A4, 0x0002}));

  use("America/New_York");
  const struct {
    long mjd;
    int hour, minute;
  } moments[] = {{60370, 23, 59}, {60371, 0, 0}};  // 18:59 and 19:00 local on 1 March
  for (const auto& m : moments) {
    moment = utc_moment(m.mjd, m.hour, m.minute);
    std::tm local{};
    localtime_r(&moment, &local);
    EXPECT_EQ(local.tm_mday, 1);
    EXPECT_EQ(clock_time_group(utc_clock([moment] { return moment; })),
              expected_words(m.mjd, m.hour, m.minute, -10))
        << m.mjd;
  }
}

TEST_F(TimeZone, OneReadingOfTheClockForDateTimeAndOffset) {
  use("Europe/Prague");
  // A clock that moves on between requests: the group still describes the first reading.
  std::time_t moment = utc_moment(60369, 23, 59) + 59;
  int readings = 0;
  const Words sent = clock_time_group(utc_clock([&] {
    ++readings;
    return moment++;
  }));
  EXPECT_EQ(readings, 1);
  EXPECT_EQ(sent, (Words{0x4001, 0xD7A3, 0x7EC2}));
}

TEST_F(TimeZone, OffsetsBeyondTheFieldAreHeldAtItsLimit) {
  // POSIX zone rules: "<-20>20" is 20 hours west of UTC, "<+0545>-5:45" is Nepal's +5:45.
  const struct {
    const char* zone;
    unsigned long b4;
  } cases[] = {
      {"<-20>20", 0xC880 | 0x20 | 31},
      {"<+20>-20", 0xC880 | 31},
      {"<+0545>-5:45", 0xC880 | 12},  // 11.5 half hours, rounded away from zero
  };
  for (const auto& c : cases) {
    use(c.zone);
    const std::time_t moment = utc_moment(60370, 12, 34);
    EXPECT_EQ(clock_time_group(utc_clock([moment] { return moment; })).b4, c.b4) << c.zone;
  }
}

TEST(LocalClock, SendsOffsetZero) {
  const Clock clock{[] { return Date{2024, 3, 1}; }, [] { return TimeOfDay{12, 34}; }};
  EXPECT_EQ(clock_time_group(clock), (Words{0x4001, 0xD7A4, 0xC880}));
}

}  // namespace
}  // namespace vornik
