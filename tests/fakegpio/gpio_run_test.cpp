// The built vornik on VORNIK_LINK=gpio, with the fake GPIO chip preloaded: the whole load as
// the chip sees it, level by level against a port load, the ready edge of each pass, the
// chip's and lines' failures, and a signal during the load.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The port value that a set of the fake chip's log stands for: its sets of the clock line 17
// and the data line 27 (a line at 1 where the port's data bit would be 1).
std::optional<int> chip_write(const std::string& line) {
  // Log lines of other kinds, such as opens, requests, releases and ready readings, are no writes
  // and give nullopt.
  if (line.rfind("set ", 0) != 0) return std::nullopt;
  int value = 0;
  std::istringstream parts(line.substr(4));
  std::string part;
  while (parts >> part) {
    // The level is the last character of a part, and reading with >> never yields an empty one, so
    // back() is defined. For example "set 17=1 27=0" gives 32, and "set 17=1 27=1" gives 32 + 64 =
    // 96.
    const bool high = part.back() == '1';
    if (part.rfind("17=", 0) == 0 && high) value |= 32;
    if (part.rfind("27=", 0) == 0 && high) value |= 64;
  }
  return value;
}

// The value of a ready line of the log, or -1 for another line.
int ready_in(const std::string& line) {
  // A match at position 0 is needed, so a line that merely contains this text does not count.
  // "ready 22=1" gives 1 and "ready 22=0" gives 0.
  if (line.rfind("ready 22=", 0) != 0) return -1;
  return line.back() == '1';
}

constexpr const char* kRequest = "request 0 17,27,22 out 17=0 27=0 in 22";

// Runs the built program against the fake chip. The base class gets chip_write to turn log lines
// into port values, which lets these tests compare a GPIO load with load_writes, the sequence of a
// port load.
class GpioRun : public FakeDeviceRun {
 protected:
  GpioRun() : FakeDeviceRun("chip", chip_write) {}

  // Two chips are set up although the lines are all on the first: the second shows that the
  // program leaves a chip it was not given alone, and it appears in the message for an unknown
  // label.
  void SetUp() override {
    FakeDeviceRun::SetUp();
    fs::create_directories(chip_ / "dev");
    for (const char* name : {"gpiochip0", "gpiochip1"}) std::ofstream(chip_ / "dev" / name) << "";
    // These are the defaults of each test, which then changes single entries of env. The cycle of
    // 5 ms keeps the waits for a ready edge short.
    use_device(FAKEGPIO_LIB, {{"VORNIK_LINK", "gpio"},
                              {"VORNIK_GPIO", "gpiochip0:17,27,22"},
                              {"VORNIK_GPIO_READY", ""},
                              {"VORNIK_SIM_CYCLE_MS", ""},
                              {"VORNIK_TRACE", ""},
                              {"FAKEGPIO_DIR", chip_.string()},
                              {"FAKEGPIO_CYCLE_MS", "5"}});
  }

  void put_config(const std::string& fixture) { put(fixture, "vornik.dat"); }

  // Another name for the base's path, not a copy. The base is constructed first, so device_ exists
  // when the reference is bound.
  const fs::path& chip_ = device_;
};

// The four spellings name the same chip and lines, so each must give the same log, down to the
// numbers in the request.
TEST_F(GpioRun, AWholeLoadGivesTheLinesTheLevelsOfAPortLoad) {
  put_config("config/station.dat");
  // The chip and the lines by number, by name, by device and by the chip's label.
  for (const char* lines : {"gpiochip0:17,27,22", "0:GPIO17,GPIO27,GPIO22",
                            "/dev/gpiochip0:17,GPIO27,22", "fake-gpio-0:17,27,22"}) {
    SCOPED_TRACE(lines);
    // The counts below, such as the single request, hold for one run only, so nothing of the
    // previous spelling may remain.
    clear();
    env["VORNIK_GPIO"] = lines;
    const Outcome outcome = run_soon({"vornik.dat"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
    EXPECT_EQ(outcome.err, "");
    const Images images = images_of(dir_ / "vornik.out");
    // The expected memory comes from the dump that the same run wrote, so what reached the chip is
    // checked against what the program says it sent.
    EXPECT_EQ(memory(), memory_after_load(images));

    const DeviceLog chip = log();
    // The 0 that idles the bus before the calibration, then the load, as on the port.
    std::vector<int> writes{0};
    for (int value : load_writes(images)) writes.push_back(value);
    // 17 pages of kPageWrites sets, one more that belongs to the load, and the idling 0 in front.
    // Checked before the contents, and fatal, because front() and back() below need a log with
    // sets.
    ASSERT_EQ(chip.writes.size(), 17u * kPageWrites + 2);
    EXPECT_EQ(chip.writes, writes);
    EXPECT_EQ(chip.count_starting("set 17="), chip.writes.size()) << "both lines at every set";
    EXPECT_EQ(chip.count_starting("faults"), 0u) << "the memory saw no breach of the bus protocol";

    // Requested with the outputs idle before the first set, released after the last.
    ASSERT_GE(chip.lines.size(), 3u);
    const std::size_t request = chip.index_of(kRequest);
    ASSERT_NE(request, std::string::npos);
    EXPECT_LT(request, chip.write_at.front());
    // The release is the very next log line after the last set: not even a reading of the ready
    // line comes between.
    EXPECT_EQ(chip.index_of("release 0"), chip.write_at.back() + 1);
    EXPECT_EQ(chip.lines.back(), "release 0");
    EXPECT_EQ(chip.count_starting("request"), 1u);
    EXPECT_EQ(chip.count_starting("open 1"), 0u);
  }
}

// Each variable holds a value that would show if it won over its option: another link, another
// chip with other lines, and the opposite ready level.
TEST_F(GpioRun, TheCommandLineStandsInForTheVariables) {
  put_config("config/station.dat");
  env["VORNIK_LINK"] = "sim";
  env["VORNIK_GPIO"] = "gpiochip1:1,2,3";
  env["VORNIK_GPIO_READY"] = "inverted";
  const Outcome outcome =
      run_soon({"--link=gpio", "--gpio=gpiochip0:17,27,22", "--gpio-ready=normal", "vornik.dat"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  EXPECT_EQ(memory(), memory_after_load(images_of(dir_ / "vornik.out")));
  EXPECT_NE(log().index_of(kRequest), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "encoder.eep")) << "the simulator was not used";
}

TEST_F(GpioRun, AnInvertedReadyLineIsReadInvertedWhenAsked) {
  put_config("config/station.dat");
  env["FAKEGPIO_READY_LOW"] = "1";
  env["VORNIK_GPIO_READY"] = "inverted";
  const Outcome outcome = run_soon({"vornik.dat"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  EXPECT_EQ(memory(), memory_after_load(images_of(dir_ / "vornik.out")));
  EXPECT_NE(log().index_of(std::string(kRequest) + " active-low 22"), std::string::npos);
}

TEST_F(GpioRun, CtModeOneWaitsForAFreshReadyEdgeBeforeItsSecondPass) {
  put_config("config/station_ct1.dat");
  const Outcome outcome = run_soon({"vornik.dat"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  const Images images = images_of(dir_ / "vornik.out");
  EXPECT_EQ(memory(), memory_after_load(images));

  const DeviceLog chip = log();
  // The sets of one pass. With the idling 0 at index 0, the first pass takes the indexes 1 to pass
  // and the second starts at pass + 1.
  const std::size_t pass = 17u * kPageWrites + 1;
  ASSERT_EQ(chip.writes.size(), 1 + 2 * pass);
  EXPECT_EQ(std::vector<int>(chip.writes.end() - pass, chip.writes.end()), load_writes(images));

  // Between the passes the ready line is seen clear and then set again.
  std::string between;
  // Walks the log from the last set of the first pass to the first set of the second. Readings
  // such as "101" hold a fresh edge; "1" or "10" would mean that the second pass started without
  // one.
  for (std::size_t i = chip.write_at[pass]; i < chip.write_at[pass + 1]; ++i) {
    const int ready = ready_in(chip.lines[i]);
    if (ready >= 0) between += ready ? '1' : '0';
  }
  EXPECT_NE(between.find("01"), std::string::npos) << between;
  EXPECT_EQ(between.back(), '1');
}

// The group of the fake chip's device, which may open it; as root, one that is not root's.
std::string give_device_a_group(const fs::path& device) {
  // Others get no access, so membership of the group is what opens the device, as the hint in the
  // error message assumes.
  fs::permissions(device, fs::perms(0660));
  if (getegid() == 0) {
    const group* nogroup = getgrnam("nogroup");
    EXPECT_NE(nogroup, nullptr);
    if (nogroup == nullptr) return "";
    // The user id -1 leaves the owner as it is; only the group changes.
    EXPECT_EQ(chown(device.c_str(), static_cast<uid_t>(-1), nogroup->gr_gid), 0);
    return nogroup->gr_name;
  }
  // A group id without an entry in the group database gives null, and its number then stands for
  // the name.
  const group* own = getgrgid(getegid());
  return own != nullptr ? own->gr_name : std::to_string(getegid());
}

// The group has to be settled before the table of cases is built, since the text expected for the
// refused device contains its name.
TEST_F(GpioRun, AChipOrLineThatCannotBeUsedEndsTheRunBeforeAnySet) {
  const std::string group = give_device_a_group(chip_ / "dev" / "gpiochip0");
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string err;
  };
  const Case cases[] = {
      {"a line in use",
       {{"FAKEGPIO_USED", "27:spi0 CS0"}},
       "vornik: line 27 (GPIO27) of gpiochip0 [fake-gpio-0] is in use by \"spi0 CS0\": free it, "
       "or choose another line for the data line\n"},
      {"a missing chip",
       {{"VORNIK_GPIO", "gpiochip3:17,27,22"}},
       "vornik: /dev/gpiochip3: cannot open: No such file or directory (no such GPIO chip; "
       "portcheck --gpio lists the chips)\n"},
      {"a chip label that no chip has",
       {{"VORNIK_GPIO", "ftdi:17,27,22"}},
       "vornik: no GPIO chip is named or labelled \"ftdi\" (there are gpiochip0 [fake-gpio-0], "
       "gpiochip1 [fake-gpio-1])\n"},
      {"a line past the chip's last",
       {{"VORNIK_GPIO", "gpiochip0:17,27,32"}},
       "vornik: gpiochip0 [fake-gpio-0] has no line 32 (its lines are 0 to 31)\n"},
      {"a line name the chip lacks",
       {{"VORNIK_GPIO", "gpiochip0:17,SDA,22"}},
       "vornik: gpiochip0 [fake-gpio-0] has no line named \"SDA\" (portcheck --gpio lists its "
       "lines)\n"},
      {"the same line twice",
       {{"VORNIK_GPIO", "gpiochip0:17,GPIO17,22"}},
       "vornik: the clock and the data line are both line 17 (GPIO17) of gpiochip0 "
       "[fake-gpio-0]: the three lines must differ\n"},
      {"no permission",
       {{"FAKEGPIO_DENY", "0"}},
       "vornik: /dev/gpiochip0: cannot open: Permission denied (the group " + group +
           " may use it: sudo usermod -aG " + group + " "},
      {"no lines named",
       {{"VORNIK_GPIO", ""}},
       "vornik: the GPIO link needs the chip and its three lines, "
       "VORNIK_GPIO=CHIP:CLOCK,DATA,READY or --gpio=CHIP:CLOCK,DATA,READY (such as "
       "gpiochip0:17,27,22; portcheck --gpio lists them)\n"},
      {"two lines",
       {{"VORNIK_GPIO", "gpiochip0:17,27"}},
       "vornik: VORNIK_GPIO=gpiochip0:17,27: must be CHIP:CLOCK,DATA,READY, the chip and its "
       "clock, data and ready lines by number or name (such as gpiochip0:17,27,22)\n"},
      {"a ready level it does not know",
       {{"VORNIK_GPIO_READY", "low"}},
       "vornik: VORNIK_GPIO_READY=low: must be normal (the ready line high while ready) or "
       "inverted\n"},
  };
  put_config("config/station.dat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    const Outcome outcome = run_soon_with(c.env, {"vornik.dat"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, expected("console_banner.txt"));
    // Only the start is compared, because the expected text for the refused device stops after the
    // group name, where the message goes on.
    EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err);
    const DeviceLog chip = log();
    EXPECT_TRUE(chip.writes.empty());
    EXPECT_EQ(chip.count_starting("request"), 0u);
    // A chip that was opened to look at its lines must be closed again, even though the run fails.
    EXPECT_EQ(chip.count_starting("open"), chip.count_starting("close"));
    EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
  }
}

TEST_F(GpioRun, ASetThatFailsInTheLoadEndsTheRunWithStatusOneAndTheLinesIdle) {
  put_config("config/station.dat");
  env["FAKEGPIO_EIO_AFTER"] = "3000";
  const Outcome outcome = run_soon({"vornik.dat"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out.find(" OK"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("Loading..."), std::string::npos);
  EXPECT_EQ(outcome.err,
            "vornik: /dev/gpiochip0: cannot set the lines 17 (GPIO17) and 27 (GPIO27): "
            "Input/output error\n");
  const DeviceLog chip = log();
  // The failed set is followed by the one that leaves the bus idle, then the release.
  ASSERT_NE(chip.index_of("eio 0"), std::string::npos);
  // 3000 sets that went out plus the idling one. The failed set is logged as "eio 0", so it does
  // not count as a write.
  EXPECT_EQ(chip.writes.size(), 3001u);
  EXPECT_EQ(chip.writes.back(), 0);
  EXPECT_GT(chip.write_at.back(), chip.index_of("eio 0"));
  EXPECT_EQ(chip.index_of("release 0"), chip.write_at.back() + 1);
  // The pages before the failure are in the memory, the last RT page is not.
  ASSERT_EQ(memory().size(), 512u);
  EXPECT_NE(memory().substr(0, 16), std::string(16, '\xFF'));
  // A page that was never written still reads as 0xFF bytes. The size is asserted first because
  // substr throws when its start lies past the end.
  EXPECT_EQ(memory().substr(448, 16), std::string(16, '\xFF'));
}

TEST_F(GpioRun, SigtermDuringTheLoadLeavesTheLinesIdleAndReleased) {
  put_config("config/station.dat");
  env["FAKEGPIO_SIGTERM_AFTER"] = "2000";
  const Outcome outcome = run_soon({"vornik.dat"});
  // The process dies of the signal itself instead of exiting with a status, so its parent sees the
  // true cause, yet the lines are idled and released before that.
  EXPECT_EQ(outcome.signal, SIGTERM);
  const DeviceLog chip = log();
  // At least 2000, not exactly: the signal comes at set 2000, and the set that idles the bus may
  // follow it.
  ASSERT_GE(chip.writes.size(), 2000u);
  EXPECT_EQ(chip.writes.back(), 0);
  EXPECT_EQ(chip.index_of("release 0"), chip.write_at.back() + 1);
  EXPECT_EQ(chip.lines.back(), "release 0");
}

}  // namespace
}  // namespace vornik
