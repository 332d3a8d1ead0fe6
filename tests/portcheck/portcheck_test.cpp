// The built portcheck, on the fake parallel port: its command line, the list
// of ports, and a watch of the encoder's ready pulses.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_run.h"
#include "scratch.h"
#include "version.h"

namespace portcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using child_run::Outcome;

// A scratch folder with a fake machine in it: port/dev and port/proc.
class Portcheck : public testing::Test {
 protected:
  void SetUp() override {
    // The two folders play different parts: proc holds what the driver knows about each port, dev
    // holds the devices to open. A port can thus be known and still have no device.
    fs::create_directories(port_dir() / "dev");
    fs::create_directories(port_dir() / "proc");
    env = {{"FAKEPORT_DIR", port_dir().string()}};
    child_run::preload(env, FAKEPORT_LIB);
  }

  fs::path port_dir() const { return dir_ / "port"; }

  // A port the driver lists, with its device unless `device` is false.
  void add_port(int number, const std::string& base_addr, bool device = true) {
    // Callers pass the text of base-addr as it stands in the file, often with two numbers. The
    // listing shows the first: "888\t1912\n" appears as base 888 (0x378).
    const std::string name = "parport" + std::to_string(number);
    fs::create_directories(port_dir() / "proc" / name);
    std::ofstream(port_dir() / "proc" / name / "base-addr") << base_addr;
    if (device) std::ofstream(port_dir() / "dev" / name) << "";
  }

  // Starts portcheck with `args`; standard input from `stdin_fd`, or empty.
  pid_t start(const std::vector<std::string>& args, int stdin_fd = -1) {
    return child_run::start(
        {.program = PORTCHECK_BIN, .args = args, .env = env, .dir = dir_, .stdin_fd = stdin_fd});
  }

  // Waits for the run; one that has not ended after a minute is killed and fails.
  Outcome finish(pid_t pid) { return child_run::finish(pid, dir_, 60s); }

  Outcome run(const std::vector<std::string>& args) { return finish(start(args)); }

  // Waits until the run's output holds `text`.
  void wait_for_output(const std::string& text) {
    // After 30 s this returns without a failure of its own; the checks that follow in the test
    // then have to notice the missing text. The steady clock keeps the wait unaffected by changes
    // of the system time.
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (child_run::text_of(child_run::caught_out(dir_)).find(text) == std::string::npos &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(10ms);
    }
  }

  // Waits until the run has read a whole ready pulse on paper end (low, high, low again), as
  // the fake port's log of status changes shows it.
  void wait_for_a_pulse() {
    // A watch that starts in the middle of a pulse sees H first. Such a beginning does not count,
    // since LHL asks for a low level before the high one.
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < give_up) {
      // The log is read from its beginning on each pass, so the levels are built up anew each
      // time.
      std::string levels;
      for (const std::string& line : log()) {
        // The prefix "status 0 0x" has 11 characters, so substr(11) below begins at the
        // hexadecimal digits.
        if (line.rfind("status 0 0x", 0) != 0) continue;
        // Bit 0x20 is the paper end level: 0x78 has it set and gives H, 0x58 does not and gives L.
        const char level = (std::stoi(line.substr(11), nullptr, 16) & 0x20) != 0 ? 'H' : 'L';
        // A level is added only when it differs from the last one, so the readings L, L, H, H, L
        // become LHL. Changes of the other status bits leave the string as it is.
        if (levels.empty() || levels.back() != level) levels += level;
      }
      if (levels.find("LHL") != std::string::npos) return;
      std::this_thread::sleep_for(10ms);
    }
    // Reached only when the 30 s are over. The failure is recorded but the caller goes on, so it
    // still ends the run and collects its outcome.
    ADD_FAILURE() << "no ready pulse was read";
  }

  std::vector<std::string> log() const {
    std::istringstream in(child_run::text_of(port_dir() / "log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::map<std::string, std::string> env;
  // Declared before dir_, which is initialised from it.
  station_test::ScratchDir scratch_{"portcheck"};
  const fs::path dir_ = scratch_.path();
};

std::size_t count_starting(const std::vector<std::string>& lines, const std::string& prefix) {
  // rfind with position 0 can match at the start of the line and nowhere else, which makes it a
  // test for the prefix.
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// No port is added in this test, yet no message speaks of a missing one: the arguments are judged
// first.
TEST_F(Portcheck, CommandLine) {
  // A usage mistake in the GNU form: what is wrong, then the pointer to --help.
  const auto Mistake = [](const std::string& what) {
    return "portcheck: " + what + "\nTry 'portcheck --help' for more information.\n";
  };
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The numbers 0.01 and 3601 lie just outside the two ends of the range from 0.1 to 3600, and
  // "fast" is no number at all. In the case of "0" and "--seconds" the option comes last, so there
  // is no argument left to be its value.
  const Case cases[] = {
      {{"--frobnicate"}, 2, Mistake("unknown option '--frobnicate'")},
      {{"--frobnicate=3", "0"}, 2, Mistake("unknown option '--frobnicate'")},
      {{"-x"}, 2, Mistake("unknown option '-x'")},
      {{"--help=yes"}, 2, Mistake("option '--help' takes no value")},
      {{"0", "--seconds"}, 2, Mistake("option '--seconds' needs a value")},
      {{"-s", "fast", "0"},
       2,
       Mistake("--seconds: 'fast' is not a number of seconds from 0.1 to 3600")},
      {{"--seconds=0.01", "0"},
       2,
       Mistake("--seconds: '0.01' is not a number of seconds from 0.1 to 3600")},
      {{"--seconds=3601", "0"},
       2,
       Mistake("--seconds: '3601' is not a number of seconds from 0.1 to 3600")},
      {{"lpt1"},
       2,
       Mistake("'lpt1' is not a port: give its number (0) or its device (/dev/parport0)")},
      {{"0", "1"}, 2, Mistake("one port at a time")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
  // The fake port writes its log when it is used, so a missing file covers all the runs above at
  // once.
  EXPECT_FALSE(fs::exists(port_dir() / "log")) << "no port was touched";

  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("portcheck ") + STATION_VERSION + "\n");
  const Outcome help = run({"-h"});
  EXPECT_EQ(help.status, 0);
  // Only the first line and the mention of --version are fixed, so the rest of the help can be
  // reworded without a change here.
  EXPECT_EQ(help.out.rfind("Usage: portcheck [--seconds S] [PORT]\n", 0), 0u);
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

TEST_F(Portcheck, ListsThePortsWithWhatKeepsThemFromBeingOpened) {
  add_port(0, "888\t1912\n");
  add_port(1, "632\t1656\n");
  add_port(2, "956\n", false);  // the driver knows it, ppdev gives no device
  // Number 10 also checks the order of the list: sorted as text, parport10 would come before
  // parport2.
  add_port(10, "888\n");        // a second port at 888: the first one is meant
  // parport1 belongs to the group lp, which this user is not in, and its open is refused.
  const group* lp = getgrnam("lp");
  if (lp == nullptr) GTEST_SKIP() << "no group lp on this machine";
  // The first call, with size 0, only asks for the number of groups, and the second fills the
  // list. Both give -1 on failure, which max turns into an empty list instead of a huge size.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  groups.resize(static_cast<std::size_t>(
      std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  // The effective group is compared separately because getgroups need not include it in its list.
  if (getegid() == lp->gr_gid ||
      std::find(groups.begin(), groups.end(), lp->gr_gid) != groups.end()) {
    GTEST_SKIP() << "this user is in the group lp";
  }
  // A user id of -1 leaves the owner as it is, so only the group of the device changes.
  ASSERT_EQ(chown((port_dir() / "dev" / "parport1").c_str(), static_cast<uid_t>(-1), lp->gr_gid),
            0);
  // The fake refuses the opening of port 1; the group set above is what the listing gives as the
  // reason.
  env["FAKEPORT_DENY"] = "1";
  const std::string user = getpwuid(geteuid())->pw_name;

  const Outcome outcome = run({});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out,
            "Parallel ports:\n"
            "  parport0  /dev/parport0  base 888 (0x378)  can be opened\n"
            "  parport1  /dev/parport1  base 632 (0x278)  cannot be opened: permission denied: "
            "this user is not in the group lp that owns it (sudo adduser " +
                user +
                " lp, then log in again)\n"
                "  parport2  /dev/parport2  base 956 (0x3BC)  cannot be opened: no device "
                "/dev/parport2: the ppdev module is not loaded (sudo modprobe ppdev)\n"
                "  parport10  /dev/parport10  base 888 (0x378)  can be opened\n"
                "The port address 888 (0x378) of a configuration selects parport0 "
                "(/dev/parport0).\n");
  EXPECT_EQ(count_starting(log(), "claim"), 0u) << "a listing claims no port";
}

TEST_F(Portcheck, SaysWhenNoPortHasTheAddressOrThereIsNone) {
  // The only port is at 632, so a configuration with address 888 would find none. That is a remark
  // in the listing and not a failure: the status stays 0.
  add_port(1, "632\t1656\n");
  const Outcome other = run({});
  EXPECT_EQ(other.status, 0);
  EXPECT_EQ(other.out,
            "Parallel ports:\n"
            "  parport1  /dev/parport1  base 632 (0x278)  can be opened\n"
            "No port has the base address 888 (0x378) of a configuration: the loader would find "
            "no port.\n");

  // The device dev/parport1 is still there, but without the driver's folder the run reports no
  // port: the list comes from proc and not from the devices.
  fs::remove_all(port_dir() / "proc");
  const Outcome none = run({});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "portcheck: no parallel port: /proc/sys/dev/parport: No such file or directory: the "
            "parport driver is not loaded (sudo modprobe parport_pc) or the machine has no "
            "parallel port\n");
}

TEST_F(Portcheck, MeasuresTheEncodersReadyPulsesWithTheBusIdle) {
  add_port(0, "888\t1912\n");
  // The fake's ready line keeps the encoder's own timing: a pulse of 87.6 ms
  // every 1.7516 s.
  const Outcome outcome = run({"--seconds=4", "0"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  // The comparison ends at "changed " because the number after it depends on how many edges the
  // watch happened to see.
  EXPECT_EQ(outcome.out.rfind("Watching /dev/parport0 for 4 s with the data lines at 0 (the bus "
                              "idle); Esc or Ctrl+C ends.\nStatus lines of /dev/parport0:\n"
                              "  busy         pin 11  high\n"
                              "  acknowledge  pin 10  high\n"
                              "  paper end    pin 12  changed ",
                              0),
            0u)
      << outcome.out;
  std::smatch found;
  // The groups are the count, the period in seconds and the width in milliseconds. The final $
  // makes this line the last of the output.
  ASSERT_TRUE(std::regex_search(
      outcome.out, found,
      std::regex("Encoder ready line \\(paper end\\): ([0-9]+) ready pulses: ready pulse every "
                 "([0-9.]+) s, ([0-9]+) ms wide\n$")))
      << outcome.out;
  const int pulses = std::stoi(found[1]);
  // Three whole pulses span 2 * 1.7516 + 0.0876 = 3.59 s and still fit into 4 s; four would need
  // 5.34 s. How many are seen depends on the point of the cycle at which the watch begins.
  EXPECT_TRUE(pulses >= 1 && pulses <= 3) << pulses;
  // Only roughly: on a loaded machine a status read can come late, and the arithmetic itself
  // is checked exactly in StatusWatch.ReadyPulsesGiveTheirCountPeriodAndWidth.
  EXPECT_NEAR(std::stod(found[2]), 1.752, 0.3);
  // This accepts widths from 18 to 158 ms, wide enough for late readings at both edges of a pulse.
  EXPECT_NEAR(std::stoi(found[3]), 88, 70);

  // Claimed, the data lines driven to 0 once, never written again, released.
  const std::vector<std::string> lines = log();
  // A fatal check, because the iterators below reach four lines from the start and two from the
  // end.
  ASSERT_GE(lines.size(), 5u);
  // The order matters: the port is claimed before its lines are touched, and 0 is written after
  // the direction has been set.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"open 0", "claim 0", "datadir 0 0", "write 0 0"}));
  EXPECT_EQ(count_starting(lines, "write"), 1u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"release 0", "close 0"}));
}

TEST_F(Portcheck, APortWithoutTheEncoderShowsNoPulse) {
  add_port(0, "888\t1912\n");
  add_port(1, "632\t1656\n");
  // The number and the device path must select the same port. Port 0 is present as well, so a run
  // that ignored its argument would show another name in the output.
  for (const char* port : {"1", "/dev/parport1"}) {
    SCOPED_TRACE(port);
    const Outcome outcome = run({"-s", "0.5", port});
    EXPECT_EQ(outcome.status, 1);
    // No count or time is measured when no pulse comes, so the whole text can be compared exactly.
    // The missing pulse gives status 1, although the port itself could be used.
    EXPECT_EQ(outcome.out,
              "Watching /dev/parport1 for 0.5 s with the data lines at 0 (the bus idle); Esc or "
              "Ctrl+C ends.\n"
              "Status lines of /dev/parport1:\n"
              "  busy         pin 11  high\n"
              "  acknowledge  pin 10  high\n"
              "  paper end    pin 12  high\n"
              "  select       pin 13  high\n"
              "  error        pin 15  high\n"
              "Encoder ready line (paper end): no ready pulse in 0.5 s (paper end stayed high): "
              "check the cable and the encoder's power\n");
  }
}

TEST_F(Portcheck, EscOrASignalEndsTheWatch) {
  add_port(0, "888\t1912\n");
  // With a cycle of 50 ms a whole pulse is over soon after the start, which keeps the waiting in
  // each round short.
  env["FAKEPORT_CYCLE_MS"] = "50";
  struct Case {
    int signal;  // 0: Esc typed
    std::string ended;
  };
  // The texts go into a regular expression, so the plus sign of Ctrl+C has to be escaped.
  for (const Case& c : {Case{0, "Esc"}, Case{SIGINT, "Ctrl\\+C"}, Case{SIGTERM, "SIGTERM"}}) {
    SCOPED_TRACE(c.ended);
    // wait_for_a_pulse() reads the whole log, so a pulse left over from the round before would
    // satisfy it at once.
    fs::remove(port_dir() / "log");
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    // The watch would last 600 s, but finish() kills after 60 s, so the run passes only if the key
    // or the signal really ends it.
    const pid_t pid = start({"--seconds=600", "0"}, keys[0]);
    close(keys[0]);
    // A signal sent earlier could arrive before the program is ready for it and end it without a
    // report. The pulse awaited next makes sure that there is something to report.
    wait_for_output("Watching");
    wait_for_a_pulse();
    if (c.signal == 0) {
      // The "a" ahead of Esc must be passed over: a key other than Esc neither ends the watch nor
      // hides the one typed after it.
      ASSERT_EQ(write(keys[1], "a\033", 2), 2);
    } else {
      kill(pid, c.signal);
    }
    const Outcome outcome = finish(pid);
    // The writing end stays open until the run is over, so in the rounds with a signal the
    // standard input does not reach its end during the watch.
    close(keys[1]);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(std::regex_search(outcome.out,
                                  std::regex("\nEnded by " + c.ended + " after [0-9.]+ s\\.\n")))
        << outcome.out;
    // What was seen is still reported; how exactly the pulses were timed depends on the load.
    EXPECT_TRUE(std::regex_search(outcome.out, std::regex("\\(paper end\\): [0-9]+ ready pulse")))
        << outcome.out;
    const std::vector<std::string> lines = log();
    // The port must be given back after a signal just as after a key.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"release 0", "close 0"}));
  }
}

TEST_F(Portcheck, APortThatCannotBeUsedIsNamedWithTheReason) {
  add_port(0, "888\t1912\n");
  struct Case {
    std::map<std::string, std::string> env;
    std::string port;
    std::string out;
    std::string err;
  };
  // Port 5 was not added, so it has no device; the other two cases use port 0, which exists, and
  // let the fake refuse or hold back the claim.
  const Case cases[] = {
      {{},
       "5",
       "",
       "portcheck: /dev/parport5: cannot be opened: no device /dev/parport5: the ppdev module is "
       "not loaded (sudo modprobe ppdev)\n"},
      {{{"FAKEPORT_CLAIM_FAIL", "0"}},
       "0",
       "",
       "portcheck: /dev/parport0: cannot claim the port: No such device or address\n"},
      // Another program holds the port; the Esc typed ends the wait.
      {{{"FAKEPORT_CLAIM_BLOCK_MS", "-1"}},
       "0",
       "/dev/parport0 is held by another program: waiting for it (Esc or Ctrl+C ends)\n",
       "portcheck: /dev/parport0: not claimed: the wait for it was ended by Esc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // The counts at the end of the round are meant for this run alone.
    fs::remove(port_dir() / "log");
    const auto saved = env;
    for (const auto& [name, value] : c.env) env[name] = value;
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    // Esc is in the pipe before the program starts, so no timing is involved: the run that waits
    // for the port finds the key there.
    ASSERT_EQ(write(keys[1], "\033", 1), 1);
    const Outcome outcome = finish(start({c.port}, keys[0]));
    close(keys[0]);
    close(keys[1]);
    env = saved;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    // In none of these cases was the port claimed, so nothing may have been written to its data
    // lines.
    EXPECT_EQ(count_starting(log(), "write"), 0u);
    // Equal counts mean that what was opened was closed again on the way out, also when the claim
    // failed or the wait was broken off.
    EXPECT_EQ(count_starting(log(), "open"), count_starting(log(), "close"));
  }
}

}  // namespace
}  // namespace portcheck
