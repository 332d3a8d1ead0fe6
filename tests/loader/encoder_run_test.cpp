// The built vornik loading the simulated encoder: the passes of each CT mode,
// the Esc abort, the direct load, signals and link failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "data/dump.h"
#include "data/images.h"
#include "port/open_link.h"
#include "vornik_runner.h"

namespace vornik {
namespace {

using EncoderRun = VornikRun;

// Byte a of an image: cells 8a to 8a + 7, the first in the most significant bit.
template <std::size_t N>
int image_byte(const std::array<Cell, N>& image, std::size_t a) {
  int value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = value * 2 + image[8 * a + i];
  return value;
}

// The encoder memory that a load of the images in the bit file `bits` leaves
// in a memory that was erased: PS in bytes 0 to 63, RT in 256 to 463.
std::string memory_after_load(const fs::path& bits) {
  PsImage ps{};
  RtImage rt{};
  EXPECT_FALSE(read_bitfile(bits.string(), ps, rt));
  std::string memory(512, '\xFF');
  for (std::size_t a = 0; a < 64; ++a) memory[a] = static_cast<char>(image_byte(ps, a));
  for (std::size_t a = 0; a < 208; ++a) memory[256 + a] = static_cast<char>(image_byte(rt, a));
  return memory;
}

// The group type code (first four bits of block 2) of RT group `g` in a dump.
std::string rt_group_type(const fs::path& dump, std::size_t g) {
  PsImage ps{};
  RtImage rt{};
  EXPECT_FALSE(read_bitfile(dump.string(), ps, rt));
  std::string type;
  for (std::size_t i = 0; i < 4; ++i) type += static_cast<char>('0' + rt[104 * g + 26 + i]);
  return type;
}

// From a VCD trace: the times of the bus's start conditions, its stop
// conditions and the ready line's rising edges.
struct Trace {
  std::vector<long long> starts, stops, ready_rises;
};

Trace read_trace(const fs::path& path) {
  Trace trace;
  std::istringstream in(file_text(path));
  std::string line;
  bool values = false;
  long long time = 0;
  int scl = 1, sda = 1;
  while (std::getline(in, line)) {
    if (line == "$end" && !values) {
      values = true;  // the end of $dumpvars
      continue;
    }
    if (!values || line.empty()) continue;
    if (line[0] == '#') {
      time = std::stoll(line.substr(1));
      continue;
    }
    const int level = line[0] - '0';
    if (line[1] == '!') scl = level;
    if (line[1] == '"') {
      if (scl == 1) (level == 0 ? trace.starts : trace.stops).push_back(time);
      sda = level;
    }
    if (line[1] == '#' && level == 1) trace.ready_rises.push_back(time);
  }
  EXPECT_EQ(sda, 1);
  return trace;
}

// The shortest time in a VCD trace between two changes of the bus wires, and
// how many such intervals there are.
struct BusIntervals {
  long long shortest = -1;
  std::size_t count = 0;
};

BusIntervals bus_intervals(const fs::path& path) {
  BusIntervals intervals;
  std::istringstream in(file_text(path));
  std::string line;
  long long time = 0, last_change = -1;
  bool values = false;
  while (std::getline(in, line)) {
    if (line == "$end" && !values) {
      values = true;
      continue;
    }
    if (!values || line.size() < 2) continue;
    if (line[0] == '#') {
      time = std::stoll(line.substr(1));
      continue;
    }
    if (line[1] != '!' && line[1] != '"') continue;
    if (last_change >= 0 && time != last_change) {
      const long long gap = time - last_change;
      if (intervals.shortest < 0 || gap < intervals.shortest) intervals.shortest = gap;
      ++intervals.count;
    }
    last_change = time;
  }
  return intervals;
}

// Whether a rising edge of the ready line lies between `from` and `to`.
bool ready_rise_between(const Trace& trace, long long from, long long to) {
  for (long long t : trace.ready_rises) {
    if (t > from && t < to) return true;
  }
  return false;
}

struct Passes {
  const char* name;
  const char* fixture;
  std::size_t passes;
};

void PrintTo(const Passes& passes, std::ostream* os) { *os << passes.fixture; }

class CtModeRun : public VornikRun, public testing::WithParamInterface<Passes> {};

// CT mode 0 loads once; CT modes 1 and 2 load twice, with calibration and
// "Loading..." once and " OK" once, after the second pass, whose images
// (without the clock-time group) end up in the dump and in the memory.
TEST_P(CtModeRun, LoadsTheEncoderInEveryPassAfterAReadyEdge) {
  put(GetParam().fixture, "vornik.dat");
  env["VORNIK_TRACE"] = (dir_ / "trace.vcd").string();
  const Outcome outcome = run({"vornik.dat"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(file_text(dir_ / "vornik.out"), expected("station.out"));
  EXPECT_EQ(file_text(dir_ / "encoder.eep"), memory_after_load(dir_ / "vornik.out"));
  const Trace trace = read_trace(dir_ / "trace.vcd");
  ASSERT_EQ(trace.starts.size(), 17 * GetParam().passes);
  ASSERT_EQ(trace.stops.size(), 17 * GetParam().passes);
  EXPECT_TRUE(ready_rise_between(trace, 0, trace.starts[0]));
  if (GetParam().passes == 2) {
    EXPECT_TRUE(ready_rise_between(trace, trace.stops[16], trace.starts[17]))
        << "the second pass waits for an edge of its own";
  }
}

INSTANTIATE_TEST_SUITE_P(EncoderRun, CtModeRun,
                         testing::Values(Passes{"ct0", "config/station.dat", 1},
                                         Passes{"ct1", "config/station_ct1.dat", 2},
                                         Passes{"ct2", "config/station_ct2.dat", 2}),
                         [](const testing::TestParamInfo<Passes>& param_info) {
                           return std::string(param_info.param.name);
                         });

#ifdef FAKETIME_LIBRARY
// A calibration second that passes twenty times too fast (the wall clock sped
// up; the monotonic clock left alone) gives a count far too small, as a run
// preempted while it counts does: every step still lasts 10 us, and the
// memory, which checks the bus timing, takes every page.
TEST_F(EncoderRun, ACountThatCameOutSmallStillKeepsEveryStepAtTenMicroseconds) {
  put("config/station.dat", "vornik.dat");
  child_run::preload(env, FAKETIME_LIBRARY);
  env["FAKETIME"] = "+0 x20";
  env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
  env["VORNIK_TRACE"] = (dir_ / "trace.vcd").string();
  const Outcome outcome = run({"vornik.dat"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  EXPECT_EQ(outcome.err, "") << "no timing fault";
  EXPECT_EQ(file_text(dir_ / "encoder.eep"), memory_after_load(dir_ / "vornik.out"));
  const BusIntervals intervals = bus_intervals(dir_ / "trace.vcd");
  EXPECT_GT(intervals.count, 17u * 400);
  EXPECT_GE(intervals.shortest, 10'000) << "ns";
}
#endif

// Without the calibration the load is the same, every step timed by its floor
// (the memory checks the bus timing), and the console says so.
TEST_F(EncoderRun, WithoutTheCalibrationEveryStepKeepsItsFloor) {
  put("config/station_ct1.dat", "vornik.dat");
  env["VORNIK_TRACE"] = (dir_ / "trace.vcd").string();
  const Outcome outcome = run({"--no-calibration", "vornik.dat"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, expected("console_banner.txt") +
                             "\nCPU speed not checked: each step timed by the clock"
                             "\nLoading... OK\n\n");
  EXPECT_EQ(outcome.err, "") << "no timing fault";
  EXPECT_EQ(file_text(dir_ / "encoder.eep"), memory_after_load(dir_ / "vornik.out"));
  const BusIntervals intervals = bus_intervals(dir_ / "trace.vcd");
  EXPECT_GT(intervals.count, 2u * 17 * 400);
  EXPECT_GE(intervals.shortest, 10'000) << "ns";
}

// An encoder that gives no ready pulse: with --ready-timeout the wait ends
// with one line naming the printer, its own status, and no memory written.
TEST_F(EncoderRun, NoReadyPulseWithinTheTimeoutEndsTheRunWithItsOwnStatus) {
  struct Case {
    const char* fixture;
    std::vector<std::string> args;
    const char* seconds;
  };
  const Case cases[] = {
      {"config/station.dat", {"--ready-timeout=0.3", "vornik.dat"}, "0.3"},
      {"config/station_ct1.dat", {"vornik.dat", "--ready-timeout", "1"}, "1"},
  };
  env["VORNIK_SIM_CYCLE_MS"] = "3600000";  // no ready edge for an hour
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    put(c.fixture, "vornik.dat");
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 4);
    EXPECT_EQ(without_count(outcome.out),
              expected("console_banner.txt") + "\nChecking CPU speed... N\nLoading...\n");
    EXPECT_EQ(outcome.err,
              std::string("vornik: no ready pulse from the encoder on printer 0 for ") + c.seconds +
                  " s: check the cable and the encoder's power\n");
    EXPECT_FALSE(fs::exists(dir_ / "encoder.eep")) << "nothing was written to the memory";
    EXPECT_TRUE(fs::exists(dir_ / "vornik.out")) << "the dump, as after an abort";
    fs::remove(dir_ / "vornik.out");
    fs::remove(dir_ / "vornik.dat");
  }
}

TEST_F(EncoderRun, EscTypedAheadAbortsBeforeAnyWrite) {
  struct Case {
    const char* fixture;
    std::string keys;
    const char* rt_group_0;
  };
  // In CT mode 1 the dump holds the first pass's images, with the 4A group.
  const Case cases[] = {{"config/station.dat", "\033", "0010"},
                        {"config/station.dat", "ab\r\033[A\033", "0010"},
                        {"config/station_ct1.dat", "\033", "0100"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    put(c.fixture, "vornik.dat");
    const Outcome outcome = run({"vornik.dat"}, c.keys);
    EXPECT_EQ(outcome.status, 3) << "aborted";
    EXPECT_EQ(without_count(outcome.out), expected("console_aborted.txt"));
    EXPECT_EQ(outcome.err, "");
    EXPECT_FALSE(fs::exists(dir_ / "encoder.eep")) << "nothing was written to the memory";
    EXPECT_EQ(rt_group_type(dir_ / "vornik.out", 0), c.rt_group_0);
    fs::remove(dir_ / "vornik.dat");
    fs::remove(dir_ / "vornik.out");
  }
}

TEST_F(EncoderRun, OtherKeysAreDiscardedAndNoneIsLeftForTheCaller) {
  put("config/station.dat", "vornik.dat");
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], "q\r\033[15~x", 9), 9);
  const Outcome outcome = finish(start({"vornik.dat"}, "", keys[0]));
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  // The write end is still open: whatever vornik left would still be there.
  ASSERT_EQ(fcntl(keys[0], F_SETFL, O_NONBLOCK), 0);
  char left[16];
  EXPECT_EQ(read(keys[0], left, sizeof left), -1);
  EXPECT_EQ(errno, EAGAIN);
  close(keys[0]);
  close(keys[1]);
}

TEST_F(EncoderRun, AnEndlessInputOfKeysDoesNotHoldUpTheRun) {
  put("config/station.dat", "vornik.dat");
  const int zero = open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  const Outcome outcome = finish(start({"vornik.dat"}, "", zero));
  close(zero);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
}

TEST_F(EncoderRun, DirectLoadOfAnEarlierDumpWritesTheSameMemory) {
  put("config/station.dat", "vornik.dat");
  ASSERT_EQ(run({"vornik.dat"}).status, 0);
  const std::string memory = file_text(dir_ / "encoder.eep");
  const std::string dump = file_text(dir_ / "vornik.out");
  fs::remove(dir_ / "encoder.eep");
  fs::rename(dir_ / "vornik.out", dir_ / "earlier.out");

  const Outcome outcome = run({"vornik.dat", "earlier.out"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  EXPECT_EQ(file_text(dir_ / "encoder.eep"), memory);
  EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));

  // With CT digit 1 the direct load goes out twice, the same bits both times.
  put("config/station_ct1.dat", "ct1.dat");
  fs::remove(dir_ / "encoder.eep");
  env["VORNIK_TRACE"] = (dir_ / "trace.vcd").string();
  const Outcome twice = run({"ct1.dat", "earlier.out"});
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(without_count(twice.out), expected("console_loaded.txt"));
  EXPECT_EQ(twice.err, "");
  EXPECT_EQ(file_text(dir_ / "encoder.eep"), memory);
  EXPECT_EQ(read_trace(dir_ / "trace.vcd").starts.size(), 34u);
  EXPECT_EQ(file_text(dir_ / "earlier.out"), dump);
}

TEST_F(EncoderRun, TheUsagePathTouchesNoEncoder) {
  const Outcome outcome = run({});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, expected("console_usage.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "encoder.eep"));
}

TEST_F(EncoderRun, ALinkThatCannotBeSetUpEndsTheRunWithStatusOne) {
  put("config/station.dat", "vornik.dat");
  std::string memory(512, '\0');
  struct Case {
    std::map<std::string, std::string> env;
    std::string eep;  // encoder.eep before the run, none when empty
    std::string err;
  };
  std::vector<Case> cases = {
      {{{"VORNIK_LINK", "lpt1"}}, "", "vornik: VORNIK_LINK=lpt1: must be sim, ppdev or gpio\n"},
      {{{"VORNIK_SIM_CYCLE_MS", "fast"}},
       "",
       "vornik: VORNIK_SIM_CYCLE_MS=fast: must be a whole number of milliseconds from 1 to "
       "3600000\n"},
      {{},
       std::string(100, 'x'),
       "vornik: encoder.eep: is not a memory image of exactly 512 bytes\n"},
      {{{"VORNIK_TRACE", "no/such/dir/t.vcd"}},
       "",
       "vornik: no/such/dir/t.vcd: cannot create the trace file: No such file or directory\n"},
  };
  if (!machine_has_parport()) {
    cases.push_back({{{"VORNIK_LINK", "ppdev"}},
                     "",
                     "vornik: no parallel port has the base address 888 (0x378): "
                     "/proc/sys/dev/parport: No such file or directory\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const auto saved = env;
    for (const auto& [name, value] : c.env) env[name] = value;
    if (!c.eep.empty()) std::ofstream(dir_ / "encoder.eep") << c.eep;
    const Outcome outcome = run({"vornik.dat"});
    env = saved;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, expected("console_banner.txt"));
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
    if (!c.eep.empty()) {
      EXPECT_EQ(file_text(dir_ / "encoder.eep"), c.eep);
    }
    fs::remove(dir_ / "encoder.eep");
  }
}

TEST_F(EncoderRun, AnEncoderMemoryThatIsASymbolicLinkIsRefusedBeforeTheLoad) {
  put("config/station.dat", "vornik.dat");
  std::ofstream(dir_ / "victim") << std::string(512, 'v');
  fs::create_symlink("victim", dir_ / "encoder.eep");
  const Outcome outcome = run({"vornik.dat"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, expected("console_banner.txt"));
  EXPECT_EQ(outcome.err,
            "vornik: encoder.eep: is a symbolic link, not a regular file; the encoder memory is "
            "not kept through one\n");
  EXPECT_EQ(file_text(dir_ / "victim"), std::string(512, 'v'));
  EXPECT_TRUE(fs::is_symlink(dir_ / "encoder.eep"));
}

TEST_F(EncoderRun, TheTraceRefusesTheStationsOwnFiles) {
  put("config/station.dat", "vornik.dat");
  std::ofstream(dir_ / "zefr.dat") << "pages";
  std::ofstream(dir_ / "vornik.out") << "earlier dump";
  const std::string config = file_text(dir_ / "vornik.dat");
  struct Case {
    std::string trace;
    const char* name;
  };
  const Case cases[] = {
      {"vornik.dat", "vornik.dat"},         {"vornik.out", "vornik.out"},
      {"encoder.eep", "encoder.eep"},       {"zefr.dat", "zefr.dat"},
      {"./vornik.out", "vornik.out"},       {(dir_ / "zefr.dat").string(), "zefr.dat"},
      {"sub/../encoder.eep", "encoder.eep"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    env["VORNIK_TRACE"] = c.trace;
    const Outcome outcome = run({"vornik.dat"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, expected("console_banner.txt"));
    EXPECT_EQ(outcome.err, "vornik: VORNIK_TRACE=" + c.trace + ": is the station's " + c.name +
                               "; name another file for the trace\n");
    EXPECT_EQ(file_text(dir_ / "vornik.dat"), config);
    EXPECT_EQ(file_text(dir_ / "zefr.dat"), "pages");
    EXPECT_EQ(file_text(dir_ / "vornik.out"), "earlier dump");
    EXPECT_FALSE(fs::exists(dir_ / "encoder.eep"));
  }
}

// The configuration and the bit file of the run, whatever their names.
TEST_F(EncoderRun, TheTraceRefusesTheFilesTheRunReads) {
  put("config/station.dat", "station.dat");
  put("bitfile/separated.txt", "bits.txt");
  const std::string config = file_text(dir_ / "station.dat");
  const std::string bits = file_text(dir_ / "bits.txt");
  struct Case {
    std::vector<std::string> args;
    std::string trace;
    const char* name;
  };
  const Case cases[] = {
      {{"station.dat"}, "station.dat", "station.dat"},
      {{"station.dat", "bits.txt"}, "./bits.txt", "bits.txt"},
      {{"station.dat", "bits.txt"}, (dir_ / "station.dat").string(), "station.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    env["VORNIK_TRACE"] = c.trace;
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, expected("console_banner.txt"));
    EXPECT_EQ(outcome.err, "vornik: VORNIK_TRACE=" + c.trace + ": is the station's " + c.name +
                               "; name another file for the trace\n");
    EXPECT_EQ(file_text(dir_ / "station.dat"), config);
    EXPECT_EQ(file_text(dir_ / "bits.txt"), bits);
    EXPECT_FALSE(fs::exists(dir_ / "encoder.eep"));
  }
}

TEST_F(EncoderRun, TheTraceIsMadeOnlyOnceEverythingHasBeenRead) {
  put("config/station.dat", "vornik.dat");
  env["VORNIK_TRACE"] = "trace.vcd";
  // A memory that cannot be used, a configuration and a bit file that are missing.
  std::ofstream(dir_ / "encoder.eep") << std::string(100, 'x');
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"vornik.dat"}, {"missing.dat"}, {"vornik.dat", "missing.out"}}) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(run(args).status, 1);
    EXPECT_FALSE(fs::exists(dir_ / "trace.vcd"));
  }
}

// "ulimit -f" that the dump (2444 bytes) and the memory (512) fit but the trace does not.
TEST_F(EncoderRun, ATraceThatCannotBeWrittenEndsTheRunWithStatusOneAfterTheLoad) {
  put("config/station.dat", "vornik.dat");
  env["VORNIK_TRACE"] = "trace.vcd";
  file_size_limit = 4096;
  const Outcome outcome = run({"vornik.dat"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(without_count(outcome.out),
            expected("console_banner.txt") + "\nChecking CPU speed... N\nLoading...\n");
  EXPECT_EQ(outcome.err, "vornik: trace.vcd: cannot write the trace file: File too large\n");
  EXPECT_EQ(file_text(dir_ / "encoder.eep"), memory_after_load(dir_ / "vornik.out"))
      << "the memory took the load all the same";
}

TEST_F(EncoderRun, TheTraceEndsWithATimestampAfterTheLastEdge) {
  put("config/station.dat", "vornik.dat");
  env["VORNIK_TRACE"] = (dir_ / "trace.vcd").string();
  ASSERT_EQ(run({"vornik.dat"}).status, 0);
  const std::string text = file_text(dir_ / "trace.vcd");
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');
  const std::size_t last = text.rfind('\n', text.size() - 2) + 1;
  ASSERT_EQ(text[last], '#') << text.substr(last);
  const long long end = std::stoll(text.substr(last + 1));
  const Trace trace = read_trace(dir_ / "trace.vcd");
  ASSERT_EQ(trace.stops.size(), 17u);
  EXPECT_GT(end, trace.stops.back());
}

TEST_F(EncoderRun, WithoutASettingAMachineWithoutPortsEndsBeforeTheCalibration) {
  if (machine_has_parport()) GTEST_SKIP() << "this machine has parallel ports";
  put("config/station.dat", "vornik.dat");
  std::ofstream(dir_ / "vornik.out") << "earlier dump";
  env["VORNIK_LINK"] = "";
  const Outcome outcome = run({"vornik.dat"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, expected("console_banner.txt")) << "no calibration, no OK";
  EXPECT_EQ(outcome.err,
            "vornik: no parallel port device (/dev/parport*) on this machine: load the ppdev "
            "module (sudo modprobe ppdev) and join the lp group, or set VORNIK_LINK=sim for the "
            "simulated encoder\n");
  EXPECT_EQ(file_text(dir_ / "vornik.out"), "earlier dump");
  EXPECT_FALSE(fs::exists(dir_ / "encoder.eep"));
}

TEST_F(EncoderRun, ASignalRestoresTheTerminalAndEndsTheRunByIt) {
  put("config/station.dat", "vornik.dat");
  env["VORNIK_SIM_CYCLE_MS"] = "3600000";  // no ready edge for an hour
  std::string memory(512, '\0');
  for (int i = 0; i < 512; ++i) memory[i] = static_cast<char>(i);
  const std::string calibrating = expected("console_banner.txt") + "\nChecking CPU speed...";
  const std::string waiting = calibrating + " N\nLoading...";
  struct Case {
    int signal;
    std::string console;  // what the run has printed when the signal comes
  };
  for (const Case& c : {Case{SIGINT, waiting}, Case{SIGTERM, waiting}, Case{SIGHUP, waiting},
                        Case{SIGINT, calibrating}}) {
    SCOPED_TRACE(c.console);
    SCOPED_TRACE(c.signal);
    std::ofstream(dir_ / "encoder.eep", std::ios::binary) << memory;
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    const pid_t pid = start({"vornik.dat"}, "", slave);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto console = [&] {
      std::ifstream in(dir_ / ".stdout", std::ios::binary);
      return without_count(
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    };
    // The run is looked at while it is stopped, and the signal comes before it
    // goes on: a slow test cannot miss the calibration, which lasts 1 to 2 s.
    for (;;) {
      kill(pid, SIGSTOP);
      int stopped = 0;
      ASSERT_EQ(waitpid(pid, &stopped, WUNTRACED), pid);
      ASSERT_TRUE(WIFSTOPPED(stopped));
      if (console() == c.console || std::chrono::steady_clock::now() > give_up) break;
      kill(pid, SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    termios during;
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the run's terminal mode";
    kill(pid, c.signal);
    kill(pid, SIGCONT);
    const Outcome outcome = finish(pid);
    EXPECT_EQ(outcome.signal, c.signal);
    EXPECT_EQ(without_count(outcome.out), c.console);
    termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(file_text(dir_ / "encoder.eep"), memory);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2)
        << "vornik.dat and encoder.eep, nothing half-written beside them";
    close(slave);
    close(master);
  }
}

TEST_F(EncoderRun, ASignalThatTheCallerIgnoresDoesNotEndTheRun) {
  put("config/station.dat", "vornik.dat");
  env["VORNIK_SIM_CYCLE_MS"] = "3600000";  // no ready edge for an hour
  ignored_signals = {SIGHUP};
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  const pid_t pid = start({"vornik.dat"}, "", keys[0]);
  close(keys[0]);
  const std::string waiting =
      expected("console_banner.txt") + "\nChecking CPU speed... N\nLoading...";
  const auto console = [&] {
    std::ifstream in(dir_ / ".stdout", std::ios::binary);
    return without_count(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up && console() != waiting) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGHUP);
  ASSERT_EQ(write(keys[1], "\033", 1), 1);
  close(keys[1]);
  const Outcome outcome = finish(pid);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 3) << "aborted";
  EXPECT_EQ(without_count(outcome.out), expected("console_aborted.txt"));
}

// A named pipe that nobody writes (its open would wait for a writer), a device without end and a
// memory that is a pipe with a silent writer (its read would wait): each is refused at once,
// named, before anything is loaded or written.
TEST_F(EncoderRun, APipeOrADeviceInPlaceOfAFileEndsTheRunAtOnce) {
  put("config/station.dat", "vornik.dat");
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
    bool memory_pipe = false;
  };
  const Case cases[] = {
      {{"pipe"},
       "vornik: cannot open configuration file \"pipe\": is a named pipe, not a regular file\n"},
      {{"vornik.dat", "pipe"},
       "vornik: cannot open bit file \"pipe\": is a named pipe, not a regular file\n"},
      {{"vornik.dat", "/dev/zero"},
       "vornik: cannot open bit file \"/dev/zero\": is a device, not a regular file\n"},
      {{"vornik.dat"},
       "vornik: encoder.eep: cannot read the encoder memory: is a named pipe, not a regular "
       "file\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    int writer = -1;
    if (c.memory_pipe) {
      ASSERT_EQ(mkfifo((dir_ / "encoder.eep").c_str(), 0600), 0);
      writer = open((dir_ / "encoder.eep").c_str(), O_RDWR);
      ASSERT_GE(writer, 0);
    }
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, expected("console_banner.txt"));
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
    if (writer >= 0) close(writer);
  }
}

}  // namespace
}  // namespace vornik
