/*
 * Checks how the link to the encoder is chosen from the environment's values, and what errors come
 * out when it cannot be chosen or opened. The settings tests pass the values as arguments, so they
 * do not depend on the real environment. The ppdev tests mostly run on a FakeMachine, a scratch
 * tree in place of the system's device and parport folders. Failures are compared as whole
 * messages through error_of(), so a change in wording has to be made here too.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "link_fakes.h"
#include "port/open_link.h"
#include "port/ppdev.h"
#include "port/sim_link.h"

namespace vornik {
namespace {

using namespace std::chrono_literals;

// Only a LinkError is turned into text; any other exception passes through and fails the test. An
// action that succeeds gives "(no error)", which matches no expected message.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const LinkError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(LinkSettings, ChoosesTheBackendAsTheEnvironmentSays) {
  struct Case {
    const char* link;
    bool have_parport;
    Backend backend;
  };
  // An empty value counts as unset. An explicit "ppdev" is accepted even with no port found,
  // whereas unset without a port is an error, tested below.
  for (Case c : {Case{nullptr, true, Backend::ppdev}, Case{"", true, Backend::ppdev},
                 Case{"sim", true, Backend::sim}, Case{"sim", false, Backend::sim},
                 Case{"ppdev", false, Backend::ppdev}, Case{"ppdev", true, Backend::ppdev}}) {
    const LinkSettings s = link_settings(c.link, nullptr, nullptr, c.have_parport);
    EXPECT_EQ(s.backend, c.backend) << (c.link ? c.link : "unset") << c.have_parport;
    EXPECT_EQ(s.cycle, kEncoderCycle);
    EXPECT_EQ(s.trace, "");
  }
  EXPECT_EQ(link_settings("sim", "5", "t.vcd", false).cycle, 5ms);
  // 3600000 ms is the largest cycle accepted; 3600001 is among the refused values below.
  EXPECT_EQ(link_settings("sim", "3600000", nullptr, false).cycle, 3600s);
  EXPECT_EQ(link_settings("sim", nullptr, "t.vcd", false).trace, "t.vcd");
}

// Unset means the real port: without one the run must not fall back on the
// simulator, whose "OK" would claim a load that reached no encoder.
TEST(LinkSettings, UnsetWithoutAPortSaysWhatIsMissingAndWhatToDo) {
  // The cast gives both list elements the type const char*; a bare nullptr beside "" would leave
  // the list's element type undeducible.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(error_of([&] { link_settings(unset, nullptr, nullptr, false); }),
              "no parallel port device (/dev/parport*) on this machine: load the ppdev module "
              "(sudo modprobe ppdev) and join the lp group, or set VORNIK_LINK=sim for the "
              "simulated encoder");
  }
}

TEST(LinkSettings, RefusesValuesItCannotUse) {
  EXPECT_EQ(error_of([] { link_settings("lpt", nullptr, nullptr, false); }),
            "VORNIK_LINK=lpt: must be sim, ppdev or gpio");
  EXPECT_EQ(error_of([] { link_settings("SIM", nullptr, nullptr, false); }),
            "VORNIK_LINK=SIM: must be sim, ppdev or gpio");
  // Besides the values just outside the range, these are texts that a lenient parser would take: a
  // unit after the number, a leading space, a fraction, and a number too large for 64 bits.
  for (const char* cycle : {"0", "-5", "5ms", " 5", "1.5", "3600001", "99999999999999999999"}) {
    EXPECT_EQ(error_of([&] { link_settings("sim", cycle, nullptr, false); }),
              std::string("VORNIK_SIM_CYCLE_MS=") + cycle +
                  ": must be a whole number of milliseconds from 1 to 3600000");
  }
}

TEST(LinkSettings, LooksForParportDevices) {
  ScratchDir dev;
  EXPECT_FALSE(machine_has_parport(dev.path().string()));
  // The temporary stream creates an empty file and closes it at once. A printer device such as lp0
  // must not count as a parport, while parport1 must count even though there is no parport0.
  std::ofstream(dev / "lp0");
  EXPECT_FALSE(machine_has_parport(dev.path().string()));
  std::ofstream(dev / "parport1");
  EXPECT_TRUE(machine_has_parport(dev.path().string()));
  // A folder that does not exist means no port, not an exception.
  EXPECT_FALSE(machine_has_parport((dev / "missing").string()));
}

TEST(OpenLink, ATraceThatCannotBeCreatedIsAnError) {
  ScratchDir dir;
  std::ostringstream diagnostics;
  // The folder `no` is not created, so the trace file cannot be either, and the system's reason
  // ends the message.
  const std::string trace = (dir / "no" / "t.vcd").string();
  EXPECT_EQ(error_of([&] {
              open_link(link_settings("sim", nullptr, trace.c_str(), false), 888, 0, diagnostics);
            }),
            trace + ": cannot create the trace file: No such file or directory");
}

TEST(Ppdev, StatusAsTheBiosReportsIt) {
  // These two inputs show what becomes of each bit: 0x48 is inverted and the low three bits come
  // out as zero. So 0xFF becomes 0xB7 after the inversion and 0xB0 after the masking.
  EXPECT_EQ(bios_status(0x00), 0x48);
  EXPECT_EQ(bios_status(0xFF), 0xB0);
  // 0x20 and 0xDF are complements, so the ready bit is seen both set and clear.
  EXPECT_EQ(bios_status(0x20) & kReadyBit, kReadyBit);
  EXPECT_EQ(bios_status(0xDF) & kReadyBit, 0);
}

// A stand-in for /dev and /proc/sys/dev/parport.
struct FakeMachine {
  // `root` must stay declared before `paths`, whose initializer uses it; members are initialized
  // in the order of declaration.
  ScratchDir root;
  PpdevPaths paths{(root / "dev").string(), (root / "proc").string()};
  FakeMachine() {
    std::filesystem::create_directories(paths.dev);
    std::filesystem::create_directories(paths.proc);
  }
  // Adds only the base-addr entry for the port, no device file. A test that wants the device to
  // exist creates it under paths.dev itself.
  void port(int number, const std::string& base_addr) const {
    const auto dir = std::filesystem::path(paths.proc) / ("parport" + std::to_string(number));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "base-addr") << base_addr;
  }
};

TEST(Ppdev, FindsTheParportByItsBaseAddress) {
  FakeMachine machine;
  machine.port(0, "888\t1912\n");
  machine.port(1, "632\t1656\n");
  machine.port(12, "0x3bc\n");  // not a decimal number: never matches
  // The result is the number in the folder's name, found through the first number in base-addr:
  // 632 is in parport1, so the answer is 1.
  EXPECT_EQ(parport_at(888, machine.paths.proc), 0);
  EXPECT_EQ(parport_at(632, machine.paths.proc), 1);
  // 956 is 0x3BC, the very address that parport12 gives in hexadecimal, so this also proves that
  // entry was passed over.
  EXPECT_EQ(error_of([&] { parport_at(956, machine.paths.proc); }),
            "no parallel port has the base address 956 (0x3BC) (" + machine.paths.proc + ")");
  EXPECT_EQ(error_of([] { parport_at(888, "/nonexistent/parport"); }),
            "no parallel port has the base address 888 (0x378): /nonexistent/parport: No such "
            "file or directory");
}

TEST(Ppdev, NamesTheDeviceAndTheReasonWhenItCannotOpenOrClaim) {
  FakeMachine machine;
  machine.port(0, "888\t1912\n");
  const std::string parport0 = machine.paths.dev + "/parport0";
  // The three failures come in the order of opening a port: first no device file, then one that
  // opens but is no parport, then one whose permissions forbid opening. The same path is reused,
  // so the steps cannot be reordered freely.
  EXPECT_EQ(error_of([&] { PpdevLink(888, 0, machine.paths); }),
            parport0 + ": cannot open: No such file or directory");
  // A plain file opens, but the driver's claim fails on it.
  std::ofstream(parport0) << "";
  EXPECT_EQ(error_of([&] { PpdevLink(888, 0, machine.paths); }),
            parport0 + ": cannot claim the port: Inappropriate ioctl for device");
  std::filesystem::permissions(parport0, std::filesystem::perms::none);
  // Root may open a file whatever its permissions, so the refusal can be expected only for other
  // users.
  if (::geteuid() != 0) {
    EXPECT_EQ(error_of([&] { PpdevLink(888, 0, machine.paths); }),
              parport0 + ": cannot open: Permission denied");
  }
}

TEST(Ppdev, OnThisMachineWithoutPortsTheErrorNamesTheLookup) {
  // With real ports present the lookup might succeed, and the constructor would go on to open and
  // claim one.
  if (machine_has_parport()) GTEST_SKIP() << "this machine has parallel ports";
  const std::string message = error_of([] { PpdevLink(888, 0); });
  // Only the start is compared, because the rest depends on whether this machine has the parport
  // folder at all: its path alone, or the path and the system's reason.
  EXPECT_EQ(message.rfind("no parallel port has the base address 888 (0x378)", 0), 0u) << message;
}

}  // namespace
}  // namespace vornik
