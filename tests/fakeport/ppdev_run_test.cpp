// The built vornik on VORNIK_LINK=ppdev, with the fake parallel port preloaded:
// the whole load as the driver sees it, the second port for the status, the
// ready edge of each pass, and the port's failures, signals and waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "fake_device_run.h"
#include "loaded_memory.h"
#include "wire/bus.h"

namespace vornik {
namespace {

using namespace std::chrono_literals;

// The value of a data write of the fake port's log, on any port.
std::optional<int> port_write(const std::string& line) {
  if (line.rfind("write ", 0) != 0) return std::nullopt;
  return std::stoi(line.substr(line.rfind(' ') + 1));
}

// The paper-end bit of a status line of the fake's log, or -1 for another line.
int ready_in(const std::string& line, int port) {
  const std::string prefix = "status " + std::to_string(port) + " 0x";
  if (line.rfind(prefix, 0) != 0) return -1;
  return (std::stoi(line.substr(prefix.size()), nullptr, 16) & 0x20) != 0;
}

const std::string kHeld =
    "vornik: /dev/parport0 is held by another program: waiting for it (Esc ends the wait)\n";

class PpdevRun : public FakeDeviceRun {
 protected:
  PpdevRun() : FakeDeviceRun("port", port_write) {}

  void SetUp() override {
    FakeDeviceRun::SetUp();
    // Two ports: parport0 at 888 (0x378), parport1 at 632 (0x278).
    for (const auto& [number, base] : {std::pair{0, "888\t1912\n"}, std::pair{1, "632\t1656\n"}}) {
      const std::string name = "parport" + std::to_string(number);
      fs::create_directories(port_ / "dev");
      fs::create_directories(port_ / "proc" / name);
      std::ofstream(port_ / "dev" / name) << "";
      std::ofstream(port_ / "proc" / name / "base-addr") << base;
    }
    use_device(FAKEPORT_LIB, {{"VORNIK_LINK", "ppdev"},
                              {"VORNIK_SIM_CYCLE_MS", ""},
                              {"VORNIK_TRACE", ""},
                              {"FAKEPORT_DIR", port_.string()},
                              // The loader reads the ready line about every millisecond: a
                              // pulse of 2 ms.
                              {"FAKEPORT_CYCLE_MS", "40"}});
  }

  // The configuration of the station with the printer number `printer`.
  void put_config(const std::string& fixture, int printer = 0) {
    std::istringstream in(file_text(fs::path(FIXTURES) / fixture));
    std::ofstream out(dir_ / "vornik.dat", std::ios::binary);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      out << (n == 2 ? std::to_string(printer) + "\r" : line) << '\n';
    }
  }

  const fs::path& port_ = device_;
};

// The ready line of printer 0 that nobody drives (the encoder's is on
// parport1): the bounded wait gives up, nothing but the idle bus is written.
TEST_F(PpdevRun, AReadyLineThatNobodyDrivesEndsTheBoundedWait) {
  put_config("config/station.dat");
  env["FAKEPORT_READY_PORT"] = "1";
  const Outcome outcome = run_soon({"--ready-timeout=0.5", "vornik.dat"});
  EXPECT_EQ(outcome.status, 4);
  EXPECT_EQ(outcome.err,
            "vornik: no ready pulse from the encoder on printer 0 for 0.5 s: check the cable and "
            "the encoder's power\n");
  EXPECT_EQ(outcome.out.find(" OK"), std::string::npos);
  EXPECT_EQ(log().writes, std::vector<int>{0}) << "only the idle bus";
  EXPECT_EQ(memory(), "");
}

TEST_F(PpdevRun, AWholeLoadWritesTheMemoryWithTheSequenceOfTheBus) {
  put_config("config/station.dat");
  const Outcome outcome = run_soon({"vornik.dat"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  EXPECT_EQ(outcome.err, "");
  const Images images = images_of(dir_ / "vornik.out");
  EXPECT_EQ(memory(), memory_after_load(images));

  const DeviceLog port = log();
  // The 0 that idles the bus before the calibration, then the load.
  std::vector<int> writes{0};
  for (int value : load_writes(images)) writes.push_back(value);
  ASSERT_EQ(port.writes.size(), 17u * kPageWrites + 2);
  EXPECT_EQ(port.writes, writes);
  EXPECT_EQ(port.count_starting("write 0 "), port.writes.size()) << "all on parport0";
  EXPECT_EQ(port.count_starting("faults"), 0u) << "the memory saw no breach of the bus protocol";

  // Claimed, data lines driven, written, released, closed; parport1 untouched.
  ASSERT_GE(port.lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(port.lines.begin(), port.lines.begin() + 3),
            (std::vector<std::string>{"open 0", "claim 0", "datadir 0 0"}));
  EXPECT_LT(port.index_of("datadir 0 0"), port.write_at.front());
  EXPECT_EQ(port.index_of("release 0"), port.write_at.back() + 1);
  EXPECT_EQ(port.lines.back(), "close 0");
  EXPECT_EQ(port.count_starting("claim"), 1u);
  EXPECT_EQ(port.count_starting("open 1"), 0u);

  // The same load on the simulated encoder leaves the same memory.
  env = {{"VORNIK_LINK", "sim"}, {"VORNIK_SIM_CYCLE_MS", "5"}};
  const Outcome sim = run_soon({"vornik.dat"});
  EXPECT_EQ(sim.status, 0);
  EXPECT_EQ(file_text(dir_ / "encoder.eep"), memory());
}

TEST_F(PpdevRun, ThePrinterOneStatusIsReadFromTheSecondPort) {
  put_config("config/station.dat", 1);
  // The ready line on parport1; parport0's paper end stays high, so that a
  // wait on it would never see an edge.
  env["FAKEPORT_READY_PORT"] = "1";
  const Outcome outcome = run_soon({"vornik.dat"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  EXPECT_EQ(memory(), memory_after_load(images_of(dir_ / "vornik.out")));

  const DeviceLog port = log();
  EXPECT_EQ(port.count_starting("write 0 "), 17u * kPageWrites + 2);
  EXPECT_EQ(port.count_starting("write 1 "), 0u);
  EXPECT_EQ(port.count_starting("status 0 "), 0u);
  EXPECT_GE(port.count_starting("status 1 "), 2u);
  EXPECT_LT(port.index_of("claim 0"), port.index_of("claim 1"));
  EXPECT_LT(port.index_of("claim 1"), port.write_at.front());
  EXPECT_GT(port.index_of("release 0"), port.write_at.back());
  EXPECT_GT(port.index_of("release 1"), port.write_at.back());
  EXPECT_NE(port.index_of("close 1"), std::string::npos);
}

TEST_F(PpdevRun, CtModeOneWaitsForAFreshReadyEdgeBeforeItsSecondPass) {
  put_config("config/station_ct1.dat");
  const Outcome outcome = run_soon({"vornik.dat"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  const Images images = images_of(dir_ / "vornik.out");
  EXPECT_EQ(memory(), memory_after_load(images));

  const DeviceLog port = log();
  const std::size_t pass = 17u * kPageWrites + 1;
  ASSERT_EQ(port.writes.size(), 1 + 2 * pass);
  // The second pass sends the images of the dump, without an idle write of its own.
  EXPECT_EQ(std::vector<int>(port.writes.end() - pass, port.writes.end()), load_writes(images));

  // Between the passes the ready line is seen clear and then set again.
  const auto ready_sequence = [&](std::size_t from, std::size_t to) {
    std::string seen;
    for (std::size_t i = from; i < to; ++i) {
      const int ready = ready_in(port.lines[i], 0);
      if (ready >= 0) seen += ready ? '1' : '0';
    }
    return seen;
  };
  const std::size_t first_pass_end = port.write_at[pass];
  const std::size_t second_pass_start = port.write_at[pass + 1];
  const std::string between = ready_sequence(first_pass_end, second_pass_start);
  EXPECT_NE(between.find("01"), std::string::npos) << between;
  EXPECT_EQ(between.back(), '1');
  EXPECT_EQ(ready_sequence(port.write_at[0], port.write_at[1]).back(), '1');
}

TEST_F(PpdevRun, APortThatFailsEndsTheRunWithStatusOneAndNoOk) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    int printer;
    std::string err;
    std::size_t writes_before_failure;  // 0: the run ended before any write
  };
  const Case cases[] = {
      {"claim fails",
       {{"FAKEPORT_CLAIM_FAIL", "0"}},
       0,
       "vornik: /dev/parport0: cannot claim the port: No such device or address\n",
       0},
      {"claim of the status port fails",
       {{"FAKEPORT_CLAIM_FAIL", "1"}},
       1,
       "vornik: /dev/parport1: cannot claim the port: No such device or address\n",
       0},
      {"device refused",
       {{"FAKEPORT_DENY", "0"}},
       0,
       "vornik: /dev/parport0: cannot open: Permission denied\n",
       0},
      {"the data lines cannot be driven",
       {{"FAKEPORT_DATADIR_FAIL", "0"}},
       0,
       "vornik: /dev/parport0: cannot drive the data lines: Input/output error\n",
       0},
      {"the data lines of the status port cannot be driven",
       {{"FAKEPORT_DATADIR_FAIL", "1"}},
       1,
       "vornik: /dev/parport1: cannot drive the data lines: Input/output error\n",
       0},
      {"write fails in the middle of the load",
       {{"FAKEPORT_EIO_AFTER", "3000"}},
       0,
       "vornik: /dev/parport0: cannot write: Input/output error\n",
       3000},
      // The last write that went out was 0; the failed one may still have reached the lines.
      {"write fails after a 0",
       {{"FAKEPORT_EIO_AFTER", "2"}},
       0,
       "vornik: /dev/parport0: cannot write: Input/output error\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    put_config("config/station.dat", c.printer);
    const Outcome outcome = run_soon_with(c.env, {"vornik.dat"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out.find(" OK"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    const DeviceLog port = log();
    if (c.writes_before_failure == 0) {
      EXPECT_EQ(outcome.out, expected("console_banner.txt"));
      EXPECT_TRUE(port.writes.empty());
      EXPECT_EQ(port.count_starting("claim"), port.count_starting("release"));
      EXPECT_EQ(port.count_starting("open"), port.count_starting("close"));
      continue;
    }
    EXPECT_NE(outcome.out.find("Loading..."), std::string::npos);
    // The failed write is followed by the 0 that leaves the bus idle.
    ASSERT_NE(port.index_of("eio 0"), std::string::npos);
    EXPECT_EQ(port.writes.size(), c.writes_before_failure + 1);
    EXPECT_EQ(port.writes.back(), 0);
    EXPECT_GT(port.write_at.back(), port.index_of("eio 0"));
    EXPECT_EQ(port.index_of("release 0"), port.write_at.back() + 1);
    if (c.writes_before_failure < kPageWrites) continue;
    // The pages before the failure are in the memory, the last RT page is not.
    ASSERT_EQ(memory().size(), 512u);
    EXPECT_NE(memory().substr(0, 16), std::string(16, '\xFF'));
    EXPECT_EQ(memory().substr(448, 16), std::string(16, '\xFF'));
  }
}

TEST_F(PpdevRun, AStatusThatCannotBeReadEndsTheRunWithTheBusIdleAndThePortsReleased) {
  // The status is first read in the wait for the ready edge, after the bus was set idle.
  for (const int printer : {0, 1}) {
    SCOPED_TRACE(printer);
    fs::remove(port_ / "log");
    put_config("config/station.dat", printer);
    env["FAKEPORT_STATUS_FAIL"] = std::to_string(printer);
    const Outcome outcome = run_soon({"vornik.dat"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.out.find("Loading..."), std::string::npos);
    EXPECT_EQ(outcome.out.find(" OK"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find("vornik: /dev/parport" + std::to_string(printer) +
                               ": cannot read: Input/output error\n"),
              std::string::npos)
        << outcome.err;
    const DeviceLog port = log();
    const std::string failed = "status-eio " + std::to_string(printer);
    ASSERT_NE(port.index_of(failed), std::string::npos);
    // No page was written: the bus saw nothing after its idle state, and is left idle.
    ASSERT_FALSE(port.writes.empty());
    EXPECT_LT(port.write_at.back(), port.index_of(failed));
    EXPECT_EQ(port.writes.back(), 0);
    EXPECT_EQ(port.count_starting("claim"), port.count_starting("release"));
    EXPECT_EQ(port.count_starting("open"), port.count_starting("close"));
    EXPECT_GT(port.last_index_of("release 0"), port.index_of(failed));
    EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
  }
}

TEST_F(PpdevRun, SigtermDuringTheLoadLeavesTheBusIdleAndThePortReleased) {
  put_config("config/station.dat");
  env["FAKEPORT_SIGTERM_AFTER"] = "2000";
  const Outcome outcome = run_soon({"vornik.dat"});
  EXPECT_EQ(outcome.signal, SIGTERM);
  const DeviceLog port = log();
  ASSERT_GE(port.writes.size(), 2000u);
  EXPECT_EQ(port.writes.back(), 0);
  EXPECT_EQ(port.index_of("release 0"), port.write_at.back() + 1);
  EXPECT_EQ(port.lines.back(), "close 0");
}

TEST_F(PpdevRun, APortThatAnotherProgramHoldsIsAnnouncedAndWaitedFor) {
  put_config("config/station.dat");
  env["FAKEPORT_CLAIM_BLOCK_MS"] = "300";
  const Outcome outcome = run_soon({"vornik.dat"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  EXPECT_EQ(outcome.err, kHeld);
  EXPECT_EQ(memory(), memory_after_load(images_of(dir_ / "vornik.out")));
  EXPECT_LT(log().index_of("claim 0"), log().write_at.front());
}

TEST_F(PpdevRun, EscEndsTheWaitForAHeldPort) {
  put_config("config/station.dat");
  env["FAKEPORT_CLAIM_BLOCK_MS"] = "-1";
  const Outcome outcome = run_soon({"vornik.dat"}, "x\033");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, expected("console_banner.txt"));
  EXPECT_EQ(outcome.err,
            kHeld +
                "vornik: /dev/parport0: cannot claim the port: the wait for it was ended by "
                "Esc\n");
  const DeviceLog port = log();
  EXPECT_EQ(port.lines, (std::vector<std::string>{"open 0", "close 0"}));
  EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
}

// An unattended run's bounded wait for the encoder bounds the wait for a port
// that another program never lets go, so that the editor can try again later.
TEST_F(PpdevRun, TheReadyTimeoutEndsTheWaitForAHeldPort) {
  put_config("config/station.dat");
  env["FAKEPORT_CLAIM_BLOCK_MS"] = "-1";
  const Outcome outcome = run_soon({"--no-calibration", "--ready-timeout=0.5", "vornik.dat"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            kHeld +
                "vornik: /dev/parport0: cannot claim the port: another program still holds it "
                "after 0.5 s\n");
  EXPECT_EQ(log().lines, (std::vector<std::string>{"open 0", "close 0"}));
  EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
}

TEST_F(PpdevRun, ASignalEndsTheWaitForAHeldPort) {
  put_config("config/station.dat");
  env["FAKEPORT_CLAIM_BLOCK_MS"] = "-1";
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    fs::remove(port_ / "log");
    const pid_t pid = start({"vornik.dat"});
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < give_up &&
           (!fs::exists(dir_ / ".stderr") || file_text(dir_ / ".stderr") != kHeld)) {
      std::this_thread::sleep_for(10ms);
    }
    kill(pid, signal);
    const Outcome outcome = finish_soon(pid);
    EXPECT_EQ(outcome.signal, signal);
    EXPECT_EQ(outcome.err, kHeld);
    EXPECT_EQ(log().lines, (std::vector<std::string>{"open 0", "close 0"}));
    EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
  }
}

}  // namespace
}  // namespace vornik
