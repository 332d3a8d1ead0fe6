// The programs as `cmake --install` lays them out in a scratch prefix: the files are in
// their places, and the installed zefr uploads with the installed vornik beside it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pty_terminal.h"
#include "scratch_dir.h"
#include "xterm_keys.h"
#include "zefr_waits.h"

namespace zefr {
namespace {

namespace fs = std::filesystem;

const fs::path kPrefix = INSTALL_PREFIX;
const fs::path kBin = kPrefix / BINDIR;

constexpr std::size_t kEepromSize = 512, kDumpBytes = 2444;

// The installed programs, from the build's one list of them.
std::vector<std::string> Programs() {
  std::vector<std::string> programs;
  std::istringstream list(PROGRAMS);
  for (std::string name; std::getline(list, name, ',');) programs.push_back(name);
  return programs;
}

TEST(InstalledLayout, EveryProgramHasItsBinaryManualPageAndCompletion) {
  ASSERT_FALSE(Programs().empty());
  for (const std::string& program : Programs()) {
    EXPECT_TRUE(fs::is_regular_file(kBin / program)) << program;
    const fs::perms perms = fs::status(kBin / program).permissions();
    EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program;
    EXPECT_TRUE(fs::is_regular_file(kPrefix / MANDIR / "man1" / (program + ".1"))) << program;
    EXPECT_TRUE(fs::is_regular_file(kPrefix / DATADIR / "bash-completion/completions" / program))
        << program;
  }
}

TEST(InstalledLayout, TheDocumentationFolderHoldsReadmeLicenceAndExamples) {
  for (const char* file : {"README.md", "LICENSE", "examples/vornik.dat"}) {
    EXPECT_TRUE(fs::is_regular_file(kPrefix / DOCDIR / file)) << file;
  }
  EXPECT_EQ(ReadBytes(kPrefix / DOCDIR / "examples/vornik.dat"),
            ReadBytes(fs::path(EXAMPLES) / "vornik.dat"));
}

TEST(InstalledLayout, TheServiceUnitRunsTheInstalledZefrHeadlessInTheStationFolder) {
  const std::string unit = ReadBytes(kPrefix / "lib/systemd/system/zefr-headless@.service");
  EXPECT_NE(unit.find("\nExecStart=" + (kBin / "zefr").string() + " --headless --control="),
            std::string::npos)
      << unit;
  for (const char* line :
       {"\nType=notify\n", "\nWatchdogSec=30s\n", "\nWorkingDirectory=%f\n",
        "\nReadWritePaths=%f\n", "\nSupplementaryGroups=lp\n", "\nNoNewPrivileges=yes\n",
        "\nProtectSystem=strict\n", "\nDeviceAllow=char-ppdev rw\n", "\nIPAddressDeny=any\n",
        "\nIPAddressAllow=localhost\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  }
  EXPECT_NE(ReadBytes(kPrefix / "lib/sysusers.d/rds-station-tools.conf").find("m rds-station lp"),
            std::string::npos);
}

// systemd's own review of the unit: an exposure of 1.4, and what is left open is what the
// service needs (the printer ports, the group lp, TCP for a playout machine).
TEST(InstalledLayout, TheServiceUnitKeepsSystemdsExposureLow) {
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no systemd-analyze on this machine (package systemd)";
  }
  const fs::path unit = kPrefix / "lib/systemd/system/zefr-headless@.service";
  ScratchDir dir;
  const std::string command =
      "systemd-analyze security --offline=yes --threshold=14 '" + unit.string() + "'";
  EXPECT_EQ(std::system((command + " >/dev/null 2>analyze.err").c_str()), 0)
      << command << " finds more exposure than 1.4";
  // Every line of the unit is one that systemd takes.
  EXPECT_EQ(ReadBytes("analyze.err").find("ignoring"), std::string::npos)
      << ReadBytes("analyze.err");
}

class InstalledUpload : public ::testing::Test {
 protected:
  void Start(const fs::path& zefr) {
    PtyOptions options;
    options.environment = {{"VORNIK_LINK", "sim"}, {"VORNIK_SIM_CYCLE_MS", "20"}};
    terminal_.emplace(std::vector<std::string>{zefr.string()}, dir_.path(), options);
    ASSERT_TRUE(ShowsMainScreen()) << terminal_->Row(1);
  }
  bool ShowsMainScreen() {
    return terminal_->WaitUntil([&] { return ShowsTheMainScreen(*terminal_); });
  }

  ScratchDir dir_;
  std::optional<PtyTerminal> terminal_;
};

TEST_F(InstalledUpload, InstalledZefrLoadsWithTheInstalledVornik) {
  Start(kBin / "zefr");
  const std::size_t mark = terminal_->output().size();
  terminal_->Send(xterm::kCtrlJ);
  ASSERT_TRUE(UploadEnds(*terminal_, mark)) << terminal_->output().substr(mark);
  terminal_->Send(xterm::kEsc);
  EXPECT_EQ(terminal_->WaitExit(), 0);

  // The loader ran in the station folder: its dump, and the simulated memory holding
  // the dump's first block, the PI code, in its first two bytes.
  const std::string dump = ReadBytes("vornik.out");
  ASSERT_EQ(dump.size(), kDumpBytes);
  const std::string eeprom = ReadBytes("encoder.eep");
  ASSERT_EQ(eeprom.size(), kEepromSize);
  const unsigned long pi = std::stoul(dump.substr(0, 16), nullptr, 2);
  EXPECT_EQ(static_cast<unsigned char>(eeprom[0]), pi >> 8);
  EXPECT_EQ(static_cast<unsigned char>(eeprom[1]), pi & 0xff);
}

// The installed zefr takes the loader beside itself and nothing else: copied away from
// the installed vornik, its upload writes vornik.dat and loads nothing.
TEST_F(InstalledUpload, ZefrWithoutVornikBesideItLoadsNothing) {
  fs::create_directory("alone");
  fs::copy_file(kBin / "zefr", "alone/zefr");
  Start(dir_.path() / "alone/zefr");
  terminal_->Send(xterm::kCtrlJ);
  ASSERT_TRUE(terminal_->WaitUntil([&] { return fs::exists("vornik.dat"); }));
  terminal_->Settle(std::chrono::milliseconds(300));
  terminal_->Signal(SIGTERM);
  EXPECT_EQ(terminal_->WaitExit(), 128 + SIGTERM);
  EXPECT_FALSE(fs::exists("vornik.out"));
  EXPECT_FALSE(fs::exists("encoder.eep"));
}

}  // namespace
}  // namespace zefr
