// The built portcheck --gpio, on the fake GPIO chip: the list of chips and lines, a watch of
// the encoder's ready line with the bus held idle, and lines that cannot be used.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "scratch.h"

namespace portcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using child_run::Outcome;

// A scratch folder with a fake machine of two chips of four lines in it.
class PortcheckGpio : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(chip_dir() / "dev");
    // Empty files stand for the device nodes; their presence is what makes a chip exist for the
    // program.
    for (const char* chip : {"gpiochip0", "gpiochip1"}) {
      std::ofstream(chip_dir() / "dev" / chip) << "";
    }
    env = {{"FAKEGPIO_DIR", chip_dir().string()},
           {"FAKEGPIO_LINES", "4"},
           {"FAKEGPIO_ENCODER", "0:0,1,3"}};
    child_run::preload(env, FAKEGPIO_LIB);
  }

  fs::path chip_dir() const { return dir_ / "chip"; }

  // The limit of 60 s is far above the one-second watches used here, so it matters only for a run
  // that hangs.
  Outcome run(const std::vector<std::string>& args) {
    return child_run::finish(
        child_run::start({.program = PORTCHECK_BIN, .args = args, .env = env, .dir = dir_}), dir_,
        60s);
  }

  // The file is read again at each call, so a test has to call this after the run whose events it
  // wants to see.
  std::vector<std::string> log() const {
    std::istringstream in(child_run::text_of(chip_dir() / "log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::map<std::string, std::string> env;
  // This must stay above dir_: members are initialised in the order of their declaration, and dir_
  // takes its path from here.
  station_test::ScratchDir scratch_{"portcheck-gpio"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(PortcheckGpio, ListsTheChipsAndTheirLinesWithWhoHoldsThem) {
  env["FAKEGPIO_USED"] = "2:spi0 CS0";
  env["FAKEGPIO_DENY"] = "1";
  const Outcome outcome = run({"--gpio"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  const std::string expected_start =
      "GPIO chips:\n"
      "  gpiochip0 [fake-gpio-0]  /dev/gpiochip0  4 lines  can be opened\n"
      "    line 0   GPIO0            free\n"
      "    line 1   GPIO1            free\n"
      "    line 2   GPIO2            in use by \"spi0 CS0\", input\n"
      "    line 3   GPIO3            free\n"
      "  /dev/gpiochip1  cannot be opened: /dev/gpiochip1: cannot open: Permission denied (";
  // Only the beginning is compared, up to the opening parenthesis after "Permission denied"; the
  // explanation that follows it is left open here.
  EXPECT_EQ(outcome.out.substr(0, expected_start.size()), expected_start) << outcome.out;
  EXPECT_NE(outcome.out.find("\nThe encoder's lines as CHIP:CLOCK,DATA,READY"), std::string::npos);
  for (const std::string& line : log()) {
    EXPECT_EQ(line.rfind("request", 0), std::string::npos) << "a listing requests no line";
  }

  // The folder is made again but left empty, so the second run meets a machine with no chip and
  // not one with a missing folder.
  fs::remove_all(chip_dir() / "dev");
  fs::create_directories(chip_dir() / "dev");
  const Outcome none = run({"--gpio"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "portcheck: no GPIO chip on this machine (/dev/gpiochip*): a board's GPIO driver or a "
            "USB GPIO adapter's gives one\n");
}

TEST_F(PortcheckGpio, WatchesTheReadyLineWithTheClockAndDataLinesAtZero) {
  // A cycle of 200 ms puts about five pulses into the one-second watch, well above the two that a
  // period needs.
  env["FAKEGPIO_CYCLE_MS"] = "200";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string request;
  };
  const Case cases[] = {
      {{"--gpio", "-s", "1", "gpiochip0:0,1,3"}, {}, "request 0 0,1,3 out 0=0 1=0 in 3"},
      {{"--gpio", "--gpio-ready=inverted", "-s", "1", "0:GPIO0,GPIO1,GPIO3"},
       {{"FAKEGPIO_READY_LOW", "1"}},
       "request 0 0,1,3 out 0=0 1=0 in 3 active-low 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // Without this the second round would find the first round's events at the head of the log,
    // where its own are expected.
    fs::remove(chip_dir() / "log");
    // The variables of a case are laid over the common ones for one run and then taken back, so
    // that FAKEGPIO_READY_LOW cannot reach a later case.
    const auto saved = env;
    for (const auto& [name, value] : c.env) env[name] = value;
    const Outcome outcome = run(c.args);
    env = saved;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    std::smatch found;
    // Group 1 is the optional "inverted" part, so the numbers begin at group 2: count, period in
    // seconds, width in milliseconds. The match refers to the text in outcome.out and does not
    // copy it, so outcome has to stay alive while found is used.
    ASSERT_TRUE(std::regex_search(
        outcome.out, found,
        std::regex("^Watching the ready line 3 \\(GPIO3\\)(, inverted,)? of gpiochip0 "
                   "\\[fake-gpio-0\\] for 1 s with the clock line 0 \\(GPIO0\\) and the data "
                   "line 1 \\(GPIO1\\) at 0 \\(the bus idle\\); Esc or Ctrl\\+C ends\\.\n"
                   "Encoder ready line 3 \\(GPIO3\\): ([0-9]+) ready pulses: ready pulse every "
                   "([0-9.]+) s, ([0-9]+) ms wide\n$")))
        << outcome.out;
    EXPECT_GE(std::stoi(found[2]), 2);
    // Only roughly: on a loaded machine a read can come late.
    EXPECT_NEAR(std::stod(found[3]), 0.2, 0.1);

    // Requested with the outputs at 0, never set, released at the end.
    const std::vector<std::string> lines = log();
    // A fatal check, because the iterator begin() + 3 below is valid only with at least three
    // lines.
    ASSERT_GE(lines.size(), 3u);
    // The chip is closed right after the request, while the lines stay held until the "release 0"
    // at the end of the log.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"open 0", c.request, "close 0"}));
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("set", 0), std::string::npos);
    EXPECT_EQ(lines.back(), "release 0");
  }
}

// A wrong command line ends with status 2 and the pointer to --help; lines that are well written
// but cannot be had end with status 1 and a reason.
TEST_F(PortcheckGpio, LinesThatCannotBeUsedAreNamedWithTheReason) {
  const auto mistake = [](const std::string& what) {
    return "portcheck: " + what + "\nTry 'portcheck --help' for more information.\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--gpio", "0:0,1,3"},
       {{"FAKEGPIO_USED", "1:spi0 CS0"}},
       1,
       "portcheck: line 1 (GPIO1) of gpiochip0 [fake-gpio-0] is in use by \"spi0 CS0\": free it, "
       "or choose another line for the data line\n"},
      {{"--gpio", "gpiochip7:0,1,3"},
       {},
       1,
       "portcheck: /dev/gpiochip7: cannot open: No such file or directory (no such GPIO chip; "
       "portcheck --gpio lists the chips)\n"},
      {{"--gpio", "gpiochip0:0,1"},
       {},
       2,
       mistake("'gpiochip0:0,1' is not GPIO lines: give the chip and its clock, data and ready "
               "lines, CHIP:CLOCK,DATA,READY (gpiochip0:17,27,22)")},
      {{"--gpio", "0:0,1,3", "0:0,1,2"}, {}, 2, mistake("one set of GPIO lines at a time")},
      {{"--gpio-ready=inverted", "0"}, {}, 2, mistake("--gpio-ready goes with --gpio")},
      {{"--gpio", "--gpio-ready=low"},
       {},
       2,
       mistake("--gpio-ready: 'low' is not normal or inverted")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto saved = env;
    for (const auto& [name, value] : c.env) env[name] = value;
    const Outcome outcome = run(c.args);
    env = saved;
    EXPECT_EQ(outcome.status, c.status);
    // Even the line that announces a watch must be missing, so the failure is found before it
    // would be printed.
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    // The log is not removed between the cases, so this looks at the events of all runs so far,
    // not just the latest.
    for (const std::string& line : log()) EXPECT_EQ(line.rfind("request", 0), std::string::npos);
  }
}

}  // namespace
}  // namespace portcheck
