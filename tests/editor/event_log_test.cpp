/*
 * Checks how a log event becomes one line of text: a time with its zone offset, the event's name,
 * then the fields that are present. It also checks how the program recognises that its standard
 * error is the journal, which decides whether a priority prefix is wanted. The tests change the
 * process environment, TZ and JOURNAL_STREAM, and clear it again.
 */
#include "event_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace zefr {
namespace {

// The one expression that reads every line of the log.
const std::regex kLogLine(
    R"(^(<[0-7]>)?(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d) ([a-z-]+)( page=\d)?)"
    R"(( kind=[a-z-]+)?( client=\S+)?( line="(\\.|[^"\\])*")?( result="(\\.|[^"\\])*")?$)");

// A zone for one test.
class Zone {
 public:
  // tzset makes the C library take over the changed TZ.
  explicit Zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // TZ is removed, not put back to an earlier value, so zones must not be nested.
  ~Zone() {
    ::unsetenv("TZ");
    ::tzset();
  }
};

constexpr std::time_t kNewYear2027 = 1798761600;  // 2027-01-01T00:00:00Z

TEST(EventLog, TheTimeIsIso8601WithTheZonesOffset) {
  {
    Zone zone("UTC");
    EXPECT_EQ(IsoTimeText(kNewYear2027 + 61), "2027-01-01T00:01:01+00:00");
  }
  {
    Zone zone("Europe/Prague");
    EXPECT_EQ(IsoTimeText(kNewYear2027), "2027-01-01T01:00:00+01:00");
    // 181 days after New Year is 1 July, when Prague is on summer time: the offset must belong to
    // the given moment, not to today.
    EXPECT_EQ(IsoTimeText(kNewYear2027 + 181 * 86400), "2027-07-01T02:00:00+02:00");
  }
  {
    Zone zone("America/St_Johns");  // -3:30
    // West of Greenwich the minutes count in the same direction as the hours: midnight less 3:30
    // is 20:30 of the day before.
    EXPECT_EQ(IsoTimeText(kNewYear2027), "2026-12-31T20:30:00-03:30");
  }
  {
    Zone zone("Asia/Kathmandu");  // +5:45
    EXPECT_EQ(IsoTimeText(kNewYear2027), "2027-01-01T05:45:00+05:45");
  }
}

TEST(EventLog, EveryKindOfLineReadsWithTheOneExpression) {
  Zone zone("UTC");
  // An empty kind or client, or a page, line or result without a value, leaves its part out of the
  // line.
  const LogEvent events[] = {
      {LogPriority::kNotice, "start", 1, "", "", std::nullopt, "listening on ctl"},
      {LogPriority::kInfo, "command", 2, "", "uid:1000,pid:4242", "RT=Say \"hi\" \\ bye", "OK"},
      {LogPriority::kInfo, "command", 2, "", "127.0.0.1:50312", "STATUS", std::nullopt},
      {LogPriority::kError, "upload", 1, "clock-time", "", std::nullopt,
       "Upload failed: no ready pulse\nsecond line"},
      {LogPriority::kInfo, "upload-skipped", 1, "plain", "", std::nullopt, "unchanged"},
      {LogPriority::kNotice, "end", std::nullopt, "", "", std::nullopt, "pages saved"},
  };
  for (const bool journal : {false, true}) {
    for (const LogEvent& event : events) {
      const std::string line = LogLineText(event, kNewYear2027, journal);
      // The expression has optional parts and cannot tell that a field is missing, hence the exact
      // lines compared further down.
      EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
      EXPECT_EQ(line.starts_with("<"), journal) << line;
    }
  }
  EXPECT_EQ(LogLineText(events[1], kNewYear2027, true),
            "<6>2027-01-01T00:00:00+00:00 command page=2 client=uid:1000,pid:4242 "
            "line=\"RT=Say \\\"hi\\\" \\\\ bye\" result=\"OK\"");
  // The line break in the message becomes a space, so that one event stays one line.
  EXPECT_EQ(LogLineText(events[3], kNewYear2027, true),
            "<3>2027-01-01T00:00:00+00:00 upload page=1 kind=clock-time "
            "result=\"Upload failed: no ready pulse second line\"");
  EXPECT_EQ(LogLineText(events[5], kNewYear2027, false),
            "2027-01-01T00:00:00+00:00 end result=\"pages saved\"");
}

TEST(EventLog, TheJournalIsTheStreamJournalStreamNames) {
  struct stat info {};
  // JOURNAL_STREAM holds "device:inode" of the stream, so the test builds matching and differing
  // values from its own standard error.
  ASSERT_EQ(::fstat(STDERR_FILENO, &info), 0);
  ::unsetenv("JOURNAL_STREAM");
  // The variable is cleared first, since the test itself may run under a service manager that sets
  // it.
  EXPECT_FALSE(StandardErrorIsJournal());
  const std::string ours = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  ::setenv("JOURNAL_STREAM", ours.c_str(), 1);
  EXPECT_TRUE(StandardErrorIsJournal());
  // Set for a parent whose standard error went to the journal, but ours goes elsewhere.
  const std::string other = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino + 1);
  ::setenv("JOURNAL_STREAM", other.c_str(), 1);
  // The variable being set is not enough: the inode differs by one here.
  EXPECT_FALSE(StandardErrorIsJournal());
  ::setenv("JOURNAL_STREAM", "garbage", 1);
  // A value that is not two numbers counts as no journal.
  EXPECT_FALSE(StandardErrorIsJournal());
  ::unsetenv("JOURNAL_STREAM");
}

}  // namespace
}  // namespace zefr
