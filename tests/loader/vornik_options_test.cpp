// The built vornik with its options, on the simulated encoder: --help, --version, unusable
// options, "--", the RDS character set and clock time in UTC.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/banner.h"
#include "data/cells.h"
#include "data/dump.h"
#include "version.h"
#include "vornik_runner.h"

namespace vornik {
namespace {

// Runs the built program in the test's folder with VORNIK_LINK set to sim and decodes the dump
// that it leaves there.
class VornikOptions : public VornikRun {
 protected:
  void SetUp() override {
    VornikRun::SetUp();
    env["VORNIK_LINK"] = "sim";
  }

  // station.dat with another CT mode digit, PS name (line 4) and radiotext (line 5).
  void put_station(char ct_mode, const std::string& ps, const std::string& rt) {
    // getline() strips only the LF, so lines keep their CR and a replaced line has to bring its
    // own. ps goes in as given, without padding; rt is filled up to 64 characters and must not be
    // longer, as the unsigned difference would wrap to a huge count.
    std::istringstream lines(file_text(fs::path(FIXTURES) / "config/station.dat"));
    std::string text;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      if (number == 1) line[line.size() - 2] = ct_mode;  // before the CR
      if (number == 4) line = ps + "\r";
      if (number == 5) line = rt + std::string(64 - rt.size(), ' ') + "\r";
      text += line + "\n";
    }
    std::ofstream(dir_ / "vornik.dat", std::ios::binary) << text;
  }

  struct Dump {
    PsImage ps{};
    RtImage rt{};
  };
  Dump dump() {
    Dump d;
    // A false result means success. ASSERT cannot stand in a function that returns a value, so
    // after a failed read the test still goes on with d.
    EXPECT_FALSE(read_bitfile((dir_ / "vornik.out").string(), d.ps, d.rt));
    return d;
  }
};

std::string banner() {
  char* text = nullptr;
  std::size_t size = 0;
  // text and size are settled only once the stream is flushed or closed, so the string is built
  // after fclose(); the buffer is malloc'ed and has to be freed here.
  std::FILE* out = open_memstream(&text, &size);
  copyright(out);
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

const std::string kUsage =
    "\nUsage: vornik (file1) [(file2)]\n\n"
    "       (file1) - configuration file\n"
    "       (file2) - rds data file for direct loading\n\n";

TEST_F(VornikOptions, HelpAndVersionOnStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    const Outcome outcome = run({help, "vornik.dat"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.substr(0, kUsage.size()), kUsage);
    EXPECT_NE(outcome.out.find("--clock=local|utc"), std::string::npos);
    EXPECT_NE(outcome.out.find("--charset=cp437|rds"), std::string::npos);
    EXPECT_EQ(outcome.err, "");
  }
  for (const char* version : {"--version", "-V"}) {
    const Outcome outcome = run({version});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "vornik " STATION_VERSION "\n");
    EXPECT_EQ(outcome.err, "");
  }
  EXPECT_TRUE(fs::is_empty(dir_)) << "no file touched";
}

TEST_F(VornikOptions, AnUnusableOptionIsNamedOnStandardErrorWithThePointerToHelpAndStatusTwo) {
  put("config/station.dat", "vornik.dat");
  const std::string kTryHelp = "Try 'vornik --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--bogus", "vornik.dat"}, "vornik: unknown option '--bogus'\n" + kTryHelp},
      {{"vornik.dat", "-q"}, "vornik: unknown option '-q'\n" + kTryHelp},
      {{"--clock=cet", "vornik.dat"}, "vornik: --clock: 'cet' is not local or utc\n" + kTryHelp},
      {{"vornik.dat", "--charset"}, "vornik: option '--charset' needs a value\n" + kTryHelp},
  };
  // vornik.dat is there to be loaded, so empty standard output and no written files show that
  // options are judged before the banner and the load.
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
    EXPECT_FALSE(fs::exists(dir_ / "encoder.eep"));
  }
}

TEST_F(VornikOptions, TheUsageRuleCountsTheFileNames) {
  put("config/station.dat", "vornik.dat");
  // One or two names are wanted, and options do not count. The rows give none, three and again
  // three: after the first "--" the second one is itself a name. Unlike a bad option, this prints
  // the banner and ends with status 0.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--clock=utc"},
        {"--charset=rds", "vornik.dat", "vornik.dat", "vornik.dat"},
        {"--", "vornik.dat", "--", "vornik.dat"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, banner() + kUsage);
    EXPECT_EQ(outcome.err, "");
    EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
  }
}

TEST_F(VornikOptions, DoubleDashEndsTheOptions) {
  // A configuration file really named --help; without the "--" the run would print the help
  // instead.
  put("config/station.dat", "--help");
  const Outcome outcome = run({"--", "--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  EXPECT_EQ(file_text(dir_ / "vornik.out"), expected("station.out"));
}

// block counts from 0: 1 is block 2 of the RDS group, 3 is block 4.
unsigned long word(std::span<Cell> image, std::size_t group, std::size_t block) {
  return cells_value(info_word(image, group, block));
}

// The radiotext literal is split after \xE1 because the hex escape would take the following e as
// another digit.
TEST_F(VornikOptions, RdsCharsetConvertsPsAndRadiotextInTheDump) {
  // Code page 437: 0x81 ü, 0xE1 ß, 0x94 ö, 0xC4 a box-drawing line; RDS: ü 0x99, ß 0x8D,
  // ö 0x97, $ 0xAB, the line a space.
  put_station('0', "M\x81nchen$",
              "Gr\x81\xE1"
              "e aus K\x94ln \xC4\xC4");
  // A PS group holds two characters, in block 4; a radiotext group holds four, in blocks 3 and 4.
  // Counted from 0, radiotext characters 2 and 3 are ü and ß, so group 0 block 4 is 0x81E1, or
  // 0x998D when converted. The two line characters are 15 and 16 and fall into group 3 block 4
  // (0x20C4) and group 4 block 3 (0xC420).
  const struct {
    std::vector<std::string> options;
    unsigned long ps0, ps3, rt0b4, rt2b4, rt3b4, rt4b3;
  } cases[] = {
      {{}, 0x4D81, 0x6E24, 0x81E1, 0x4B94, 0x20C4, 0xC420},
      {{"--charset=cp437"}, 0x4D81, 0x6E24, 0x81E1, 0x4B94, 0x20C4, 0xC420},
      {{"--charset=rds"}, 0x4D99, 0x6EAB, 0x998D, 0x4B97, 0x2020, 0x2020},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("vornik.dat");
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    Dump d = dump();
    const std::string name = testing::PrintToString(c.options);
    EXPECT_EQ(word(d.ps, 0, 3), c.ps0) << name;
    EXPECT_EQ(word(d.ps, 1, 3), 0x6E63u) << name;  // "nc" stays
    EXPECT_EQ(word(d.ps, 3, 3), c.ps3) << name;
    EXPECT_EQ(word(d.rt, 0, 2), 0x4772u) << name;  // "Gr"
    EXPECT_EQ(word(d.rt, 0, 3), c.rt0b4) << name;
    EXPECT_EQ(word(d.rt, 2, 3), c.rt2b4) << name;
    EXPECT_EQ(word(d.rt, 3, 3), c.rt3b4) << name;
    EXPECT_EQ(word(d.rt, 4, 2), c.rt4b3) << name;
    EXPECT_EQ(word(d.rt, 15, 3), 0x2020u) << name;
  }
}

// What a clock-time group in RT group 0 carries.
struct Carried {
  // sense is 1 for an offset west of UTC; half_hours is its size without a sign.
  unsigned long mjd, minute_of_day, sense, half_hours;
  bool operator==(const Carried&) const = default;
};

// Joins the fields that cross block borders: the MJD from blocks 2 and 3, the hour from 3 and 4.
// For example 0x4001 0xD7A4 0xC882 gives MJD 1 << 15 | 0x6BD2 = 60370, 12:34 as minute 754, sense
// 0 and 2 half hours.
Carried carried(std::span<Cell> rt) {
  const unsigned long b2 = word(rt, 0, 1), b3 = word(rt, 0, 2), b4 = word(rt, 0, 3);
  EXPECT_EQ(b2 >> 12, 4u) << "a type 4A group";
  const unsigned long hour = (b3 & 1) << 4 | b4 >> 12;
  return {(b2 & 3) << 15 | b3 >> 1, hour * 60 + (b4 >> 6 & 0x3F), b4 >> 5 & 1, b4 & 0x1F};
}

// The group's fields for the moment `t` shifted by `shift` seconds: the Unix epoch is MJD 40587.
Carried at(std::time_t t, long shift, unsigned long sense, unsigned long half_hours) {
  // The shift is added before the division, so it can carry into the next day: 20:00 UTC on the
  // epoch day plus 19800 s is 91800 s, which gives MJD 40588 and minute 90.
  const long long s = static_cast<long long>(t) + shift;
  return {static_cast<unsigned long>(s / 86400 + 40587), static_cast<unsigned long>(s % 86400 / 60),
          sense, half_hours};
}

TEST_F(VornikOptions, UtcClockTimeWithTheOffsetOfTheTimeZone) {
  // An Esc typed ahead ends the first pass before the memory is written; the dump keeps its
  // images, clock-time group included. Zones without daylight saving: the offset does not
  // depend on the day the test runs.
  const struct {
    const char* zone;
    std::vector<std::string> options;
    // Only local time is shifted, and it is sent with offset 0; with --clock=utc the shift is 0
    // and the offset fields carry the zone, +5:30 as 11 half hours.
    long shift;  // the local time the group carries, from UTC, in seconds
    unsigned long sense, half_hours;
  } cases[] = {
      {"Asia/Kolkata", {"--clock=utc"}, 0, 0, 11},
      {"America/Regina", {"--clock=utc"}, 0, 1, 12},
      {"Asia/Kolkata", {"--clock=local"}, 5 * 3600 + 1800, 0, 0},
      {"Asia/Kolkata", {}, 5 * 3600 + 1800, 0, 0},
  };
  put_station('1', "RDS TEST", "clock time");
  for (const auto& c : cases) {
    ASSERT_TRUE(fs::exists(fs::path("/usr/share/zoneinfo") / c.zone))
        << c.zone << ": time zone data missing (Debian package tzdata)";
    env["TZ"] = c.zone;
    std::vector<std::string> args = c.options;
    args.push_back("vornik.dat");
    const std::time_t before = std::time(nullptr);
    const Outcome outcome = run(args, "\x1b");
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(outcome.status, 3) << outcome.err;  // aborted
    EXPECT_NE(outcome.out.find(" ABORTED"), std::string::npos);
    Dump d = dump();
    const Carried sent = carried(d.rt);
    bool found = false;
    // Starting at a full minute tries each minute that the run touched: with before 119 and after
    // 121 it tests 60 and 120, while steps from 119 would miss the minute at 120.
    for (std::time_t t = before - before % 60; t <= after; t += 60) {
      found = found || sent == at(t, c.shift, c.sense, c.half_hours);
    }
    EXPECT_TRUE(found) << c.zone << testing::PrintToString(c.options) << ": MJD " << sent.mjd
                       << " minute " << sent.minute_of_day << " sense " << sent.sense << " "
                       << sent.half_hours;
  }
}

}  // namespace
}  // namespace vornik
