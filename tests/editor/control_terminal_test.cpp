// The control interface of the editor at the terminal: the built zefr in a
// real pseudo-terminal with the built vornik beside it on the simulated
// encoder, a client on its control socket, and what reaches the encoder's
// memory read back with rdsdecode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "pages/store.h"
#include "pty_terminal.h"
#include "scratch_dir.h"
#include "station_programs.h"
#include "upload/upload.h"
#include "xterm_keys.h"
#include "zefr_waits.h"

namespace zefr {
namespace {

namespace fs = std::filesystem;

using namespace xterm;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Radiotext() reads 64 cells from here, columns 8 to 71.
constexpr int kRtRow = 14, kRtColumn = 8;

// The environment is handed to the editor and passes from there to the loader it starts, as the
// test with an unusable VORNIK_LINK shows.
PtyOptions SimulatedEncoder() {
  PtyOptions options;
  options.environment = {{"VORNIK_LINK", "sim"}, {"VORNIK_SIM_CYCLE_MS", "20"}};
  return options;
}

// zefr with `options` in a pseudo-terminal of the scratch folder.
class ControlTerminal : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> options, PtyOptions pty = SimulatedEncoder(),
             std::string editor = ZEFR_BINARY) {
    options.insert(options.begin(), editor);
    terminal_.emplace(options, dir_.path(), pty);
    ASSERT_TRUE(terminal_->WaitUntil([&] {
      return ShowsMainScreen() || terminal_->output().find("zefr: ") == 0;
    })) << terminal_->output();
    ASSERT_TRUE(ShowsMainScreen()) << terminal_->output();
  }
  bool ShowsMainScreen() const { return ShowsTheMainScreen(*terminal_); }
  std::string Radiotext() const { return terminal_->Text(kRtRow, kRtColumn, 64); }
  // The encoder's memory file as it is now: each load that the encoder
  // keeps replaces it (a new file renamed over the old one).
  static ino_t Memory(const fs::path& file = "encoder.eep") {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
  }
  // Waits until the main screen shows, the encoder's memory is no longer
  // `before` (a load reached it) and `shown()` holds. The uploads that
  // commands cause run in the background: the page stays on the screen.
  bool UploadedAndShows(ino_t before, const std::function<bool()>& shown,
                        const fs::path& file = "encoder.eep") {
    return terminal_->WaitUntil(
        [&] { return Memory(file) != before && ShowsMainScreen() && shown(); }, kDeadline);
  }
  void Quit() {
    terminal_->Send(kEsc);
    EXPECT_EQ(terminal_->WaitExit(), 0);
  }

  // Declared before the terminal and so destroyed after it: the folder outlasts the programs that
  // run in it.
  ScratchDir dir_;
  std::optional<PtyTerminal> terminal_;
};

// Fills a radiotext up to the field's 64 cells: "Not to be sent" has 14 characters and gets 50
// spaces. `text` may have at most 64 bytes, as the subtraction is unsigned.
std::string Padded(const std::string& text) { return text + std::string(64 - text.size(), ' '); }

TEST_F(ControlTerminal, RadiotextAndTrafficFromTheSocketShowAndGoOnAirWithTheFlagToggled) {
  Start({"--control=ctl", "--rt-ab=toggle", "--min-upload-interval=0"});
  ControlClient client("ctl");
  ASSERT_TRUE(client.connected());
  ino_t mark = Memory();
  EXPECT_EQ(client.Ask("RT=Now playing: The Band - A Song"), "OK");
  const std::string text = Padded("Now playing: The Band - A Song");
  ASSERT_TRUE(UploadedAndShows(mark, [&] { return Radiotext() == text; })) << terminal_->output();
  EXPECT_THAT(ReportLine(Decoded({"encoder.eep"}), kRtLabel),
              StartsWith("RT      \"Now playing: The Band - A Song  "));
  // The default pages went out with A before; a new text flips it.
  EXPECT_EQ(RadiotextFlags(), "B");
  EXPECT_EQ(ReportLine(Decoded({"encoder.eep"}), kPsLabel), "PS      \"FM RADIO\"");

  mark = Memory();
  EXPECT_EQ(client.Ask("TA=1"), "OK");
  ASSERT_TRUE(UploadedAndShows(mark, [&] { return terminal_->Text(6, 60, 1) == "1"; }));
  EXPECT_EQ(ReportLine(Decoded({"encoder.eep"}), kPsLabel), "PS      \"Traffic \"");
  EXPECT_EQ(RadiotextFlags(), "B") << "the same radiotext keeps its flag";
  EXPECT_THAT(client.Ask("STATUS"), HasSubstr("AB=B"));

  // The operator's own upload follows the flag too.
  terminal_->Send(kF9);
  ASSERT_TRUE(terminal_->WaitUntil(
      [&] { return terminal_->Row(22).find("Enter - OK") != std::string::npos; }));
  terminal_->Send("\x1b[3~");  // Delete: a new radiotext
  terminal_->Send(kEnter);
  mark = Memory();
  terminal_->Send(kCtrlJ);
  ASSERT_TRUE(UploadedAndShows(mark, [] { return true; }));
  EXPECT_EQ(RadiotextFlags(), "A");
  Quit();
  PageSet saved;
  ASSERT_TRUE(LoadPages(saved));
  EXPECT_EQ(saved.Current().TA, "1");
}

// Page 1 holds the default station (PS "FM RADIO"); the other pages are empty.
TEST_F(ControlTerminal, CommandsGoToThePageOnAirNeverToThePageTheOperatorLooksAt) {
  Start({"--control=ctl", "--min-upload-interval=0"});
  ControlClient client("ctl");
  ASSERT_TRUE(client.connected());
  const auto page_shown = [&] { return terminal_->Text(18, 60, 1); };
  const auto mark = [&] { return terminal_->Text(18, 63, 9); };
  EXPECT_EQ(mark(), std::string(9, ' ')) << "the page shown is on air";

  terminal_->Send(kPgUp);
  ASSERT_TRUE(terminal_->WaitUntil([&] { return page_shown() == "2"; }));
  EXPECT_EQ(mark(), "on air: 1");
  ino_t memory = Memory();
  EXPECT_EQ(client.Ask("RT=For the page on air"), "OK");
  ASSERT_TRUE(UploadedAndShows(memory, [] { return true; })) << terminal_->output();
  std::string report = Decoded({"encoder.eep"});
  EXPECT_THAT(ReportLine(report, kRtLabel), StartsWith("RT      \"For the page on air  "));
  EXPECT_EQ(ReportLine(report, kPsLabel), "PS      \"FM RADIO\"");
  EXPECT_EQ(page_shown(), "2");
  EXPECT_EQ(Radiotext(), std::string(64, ' ')) << "the page looked at is left alone";
  EXPECT_THAT(client.Ask("STATUS"), StartsWith("OK page=1 "));

  // PAGE=2 puts the page on the screen on air: the mark goes.
  memory = Memory();
  EXPECT_EQ(client.Ask("PAGE=2"), "OK page 2");
  ASSERT_TRUE(UploadedAndShows(memory, [&] { return mark() == std::string(9, ' '); }));
  EXPECT_EQ(ReportLine(Decoded({"encoder.eep"}), kPsLabel), "PS      \"        \"");
  EXPECT_THAT(client.Ask("STATUS"), StartsWith("OK page=2 "));

  // Back on page 1, Ctrl+Enter makes it the page on air again.
  terminal_->Send(kPgDn);
  ASSERT_TRUE(terminal_->WaitUntil([&] { return page_shown() == "1" && mark() == "on air: 2"; }));
  memory = Memory();
  terminal_->Send(kCtrlJ);
  ASSERT_TRUE(UploadedAndShows(memory, [&] { return mark() == std::string(9, ' '); }));
  EXPECT_EQ(ReportLine(Decoded({"encoder.eep"}), kPsLabel), "PS      \"FM RADIO\"");
  EXPECT_THAT(client.Ask("STATUS"), StartsWith("OK page=1 "));
  Quit();
}

// Without a control interface there is no page on air apart from the one shown.
TEST_F(ControlTerminal, WithoutAControlInterfaceNoPageIsMarkedOnAir) {
  Start({"--rt-ab=toggle"});
  terminal_->Send(kCtrlJ);
  ASSERT_TRUE(terminal_->WaitUntil([&] { return fs::exists("encoder.eep") && ShowsMainScreen(); }));
  terminal_->Send(kPgUp);
  ASSERT_TRUE(terminal_->WaitUntil([&] { return terminal_->Text(18, 60, 1) == "2"; }));
  EXPECT_EQ(terminal_->Text(18, 60, 12), "2           ");
  const ino_t memory = Memory();
  terminal_->Send(kCtrlJ);
  ASSERT_TRUE(UploadedAndShows(memory, [] { return true; }));
  EXPECT_EQ(ReportLine(Decoded({"encoder.eep"}), kPsLabel), "PS      \"        \"")
      << "the page shown went on air";
  Quit();
}

TEST_F(ControlTerminal, ACommandWaitsWhileALineEditorIsOpen) {
  Start({"--control=ctl", "--min-upload-interval=0"});
  for (const char* close : {kEsc, kEnter}) {
    SCOPED_TRACE(close == kEsc ? "Esc" : "Enter");
    terminal_->Send(kF9);
    ASSERT_TRUE(terminal_->WaitUntil(
        [&] { return terminal_->Row(22).find("Enter - OK   Esc - Cancel") != std::string::npos; }));
    const std::string before = Radiotext();
    ControlClient client("ctl");
    const std::string text =
        std::string("From the socket, closed by ") + (close == kEsc ? "Esc" : "Enter");
    client.Send("RT=" + text + "\n");
    // Time for a wrong answer to show: none comes, the field stays.
    terminal_->Settle(std::chrono::milliseconds(500));
    char byte = 0;
    EXPECT_EQ(::recv(client.fd(), &byte, 1, MSG_DONTWAIT), -1) << "answered while editing";
    EXPECT_EQ(Radiotext(), before);
    const ino_t mark = Memory();
    terminal_->Send(close);
    EXPECT_EQ(client.Line(), "OK");
    ASSERT_TRUE(UploadedAndShows(mark, [&] { return Radiotext() == Padded(text); }))
        << terminal_->Row(14);
  }
  Quit();
}

TEST_F(ControlTerminal, AClientThatStallsHoldsUpNeitherTheKeysNorTheOthers) {
  Start({"--control=ctl", "--min-upload-interval=3600"});
  // Half a line, never ended and no reply ever read.
  ControlClient stalled("ctl");
  stalled.Send("RT=never ended");
  terminal_->Send(kF5);
  ASSERT_TRUE(terminal_->WaitUntil([&] { return terminal_->Text(6, 50, 1) == "0"; }));
  ControlClient other("ctl");
  EXPECT_THAT(other.Ask("STATUS"), StartsWith("OK page=1"));
  const ino_t mark = Memory();
  EXPECT_EQ(other.Ask("PS0=OTHER"), "OK");
  ASSERT_TRUE(UploadedAndShows(mark, [&] { return terminal_->Text(10, 8, 8) == "OTHER   "; }))
      << terminal_->Row(10);
  terminal_->Send(kF5);
  ASSERT_TRUE(terminal_->WaitUntil([&] { return terminal_->Text(6, 50, 1) == "1"; }));
  Quit();
}

TEST_F(ControlTerminal, AFailedUploadOfACommandShowsItsLineBelowTheFrame) {
  PtyOptions pty = SimulatedEncoder();
  // Replaces the whole environment, including the cycle time of the simulation.
  pty.environment = {{"VORNIK_LINK", "nowhere"}};
  Start({"--control=ctl", "--min-upload-interval=0"}, pty);
  ControlClient client("ctl");
  // OK means that the command was accepted; the upload comes later and may still fail.
  EXPECT_EQ(client.Ask("RT=Not to be sent"), "OK");
  ASSERT_TRUE(terminal_->WaitUntil(
      [&] {
        return terminal_->Row(24).starts_with(" Upload failed: VORNIK_LINK=nowhere") &&
               ShowsMainScreen();
      },
      kDeadline))
      << terminal_->Row(24);
  // The failure does not undo the change: the new text stays on the page.
  EXPECT_EQ(Radiotext(), Padded("Not to be sent"));
  EXPECT_THAT(client.Ask("STATUS"), HasSubstr("Upload failed: VORNIK_LINK=nowhere"));
  Quit();
}

TEST_F(ControlTerminal, OnAirOptionsReachVornikDatAndTheLoaderInEveryUpload) {
#ifndef FAKETIME_LIBRARY
  FAIL() << "libfaketime not found: install the Debian package faketime (scripts/deps)";
#else
  // An editor of its own with a loader beside it that notes its arguments
  // and runs the real one.
  fs::create_directory("bin");
  fs::copy_file(ZEFR_BINARY, "bin/zefr");
  WriteScript("bin/vornik",
              std::string("echo \"$*\" >> ../loader.args\nexec ") + VORNIK_BINARY + " \"$@\"");
  fs::create_directory("station");
  PageSet pages;
  SetDefaultPages(pages);
  pages.Page(1).CT.Assign("1");
  fs::current_path("station");
  ASSERT_TRUE(SavePages(pages).saved);
  fs::current_path("..");
  // The clock starts at second 00: second 01, and with it the clock-time
  // upload, comes at once (or, should it pass unseen, a minute later).
  PtyOptions pty = SimulatedEncoder();
  for (auto& entry : FakeClockEnvironment("@2026-12-22 10:00:00")) pty.environment.push_back(entry);
  const std::vector<std::string> options = {
      "--control=ctl", "--port=0xD010",          "--printer=1", "--charset=rds", "--clock=utc",
      "--rt-ab=B",     "--min-upload-interval=0"};
  auto loader_runs = [] {
    std::istringstream lines(ReadBytes("loader.args"));
    std::vector<std::string> runs;
    for (std::string line; std::getline(lines, line);) runs.push_back(line);
    return runs;
  };
  auto configuration = [] {
    std::vector<std::string> lines;
    std::istringstream file(ReadBytes("station/vornik.dat"));
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  };
  std::vector<std::string> words = options;
  words.insert(words.begin(), (dir_.path() / "bin/zefr").string());
  terminal_.emplace(words, dir_.path() / "station", pty);
  ASSERT_TRUE(
      terminal_->WaitUntil([&] { return !loader_runs().empty() && ShowsMainScreen(); }, kDeadline))
      << terminal_->output();
  // The clock-time upload runs in the background: nobody watches its loader.
  const std::string kUnwatched = "--clock=utc --charset=rds --no-calibration --ready-timeout=15";
  EXPECT_EQ(loader_runs()[0], kUnwatched + " --config-fd=3 vornik.dat");
  std::vector<std::string> lines = configuration();
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines[0], "ZEFR 1.0 ----CT1\r");
  EXPECT_EQ(lines[1], "1\r");
  EXPECT_EQ(lines[2], "1101000000010000\r");  // 0xD010
  EXPECT_EQ(lines[10], "1\r");                // B

  // Clock time off, then Ctrl+Enter and a command: the same options.
  terminal_->Send(kF11);
  ASSERT_TRUE(terminal_->WaitUntil([&] { return terminal_->Text(10, 50, 1) == "0"; }));
  std::size_t runs = loader_runs().size();
  terminal_->Send(kCtrlJ);
  ASSERT_TRUE(terminal_->WaitUntil([&] { return loader_runs().size() > runs && ShowsMainScreen(); },
                                   kDeadline));
  EXPECT_EQ(loader_runs().back(), "--clock=utc --charset=rds --config-fd=3 vornik.dat");
  lines = configuration();
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines[0], "ZEFR 1.0 ----CT0\r");
  EXPECT_EQ(lines[2], "1101000000010000\r");

  ControlClient client("station/ctl");
  runs = loader_runs().size();
  const ino_t mark = Memory("station/encoder.eep");
  EXPECT_EQ(client.Ask("RT=Grüße"), "OK");
  ASSERT_TRUE(UploadedAndShows(
      mark, [&] { return loader_runs().size() > runs; }, "station/encoder.eep"));
  EXPECT_EQ(loader_runs().back(), kUnwatched + " --config-fd=3 vornik.dat");
  lines = configuration();
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines[1], "1\r");
  EXPECT_EQ(lines[10], "1\r");
  // The RDS character set has "ü" at 0x99 and "ß" at 0x8D (CP437: 0x81, 0xE1).
  EXPECT_THAT(ReportLine(Decoded({"--charset=rds", "station/encoder.eep"}), kRtLabel),
              StartsWith("RT      \"Grüße "));
  Quit();
#endif
}

// Whether the process `pid` has a child (a loader) running.
bool RunsALoader(pid_t pid) {
  return !ReadBytes("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children")
              .empty();
}

// With a control socket, a command's upload runs in the background: the page
// stays on the screen, keys keep working, the loader's output is not shown,
// STATUS answers while it runs.
TEST_F(ControlTerminal, ABackgroundUploadLeavesThePageAndTheKeysToTheOperator) {
  PtyOptions pty = SimulatedEncoder();
  pty.environment = {{"VORNIK_LINK", "sim"}, {"VORNIK_SIM_CYCLE_MS", "3600000"}};
  Start({"--control=ctl", "--min-upload-interval=0", "--ready-timeout=3600"}, pty);
  ControlClient client("ctl");
  const std::size_t mark = terminal_->output().size();
  EXPECT_EQ(client.Ask("RT=In the background"), "OK");
  ASSERT_TRUE(terminal_->WaitUntil([&] { return RunsALoader(terminal_->pid()); }, kDeadline));
  ASSERT_TRUE(terminal_->WaitUntil([&] { return Radiotext() == Padded("In the background"); }));
  terminal_->Send(kF5);  // TP, taken while the loader waits
  ASSERT_TRUE(terminal_->WaitUntil([&] { return terminal_->Text(6, 50, 1) == "0"; }));
  EXPECT_THAT(client.Ask("STATUS"), HasSubstr(" running=\""));
  EXPECT_TRUE(RunsALoader(terminal_->pid()));
  EXPECT_TRUE(ShowsMainScreen());
  EXPECT_EQ(terminal_->output().find("Loading...", mark), std::string::npos)
      << "the loader's console is not on the screen";
  // Esc ends the editor at once, the loader with it.
  Quit();
  PageSet saved;
  ASSERT_TRUE(LoadPages(saved));
  EXPECT_EQ(saved.Current().TP, "0");
}

// A background upload that fails shows its line; one that succeeds shows
// briefly that the page is on air.
TEST_F(ControlTerminal, ABackgroundUploadThatSucceedsSaysSoBelowTheFrame) {
  Start({"--control=ctl", "--min-upload-interval=0"});
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=Shown on air"), "OK");
  ASSERT_TRUE(terminal_->WaitUntil(
      [&] { return terminal_->Row(24).starts_with(" On air: page 1, 20"); }, kDeadline))
      << terminal_->Row(24);
  EXPECT_EQ(terminal_->Cell(24, 2).PcBackground(), 2);
  Quit();
}

// Esc in the loader's wait during Ctrl+Enter: the load is no success, the
// A/B flag stays as the receivers last had it and STATUS says the last load
// failed.
TEST_F(ControlTerminal, AnAbortedLoadLeavesTheFlagAndStatusSaysSo) {
  PtyOptions pty = SimulatedEncoder();
  pty.environment = {{"VORNIK_LINK", "sim"}, {"VORNIK_SIM_CYCLE_MS", "3600000"}};
  Start({"--control=ctl", "--rt-ab=toggle"}, pty);
  terminal_->Send(kF9);
  ASSERT_TRUE(terminal_->WaitUntil(
      [&] { return terminal_->Row(22).find("Enter - OK") != std::string::npos; }));
  terminal_->Send("\x1b[3~");  // Delete: a new radiotext, which would flip the flag
  terminal_->Send(kEnter);
  const std::size_t mark = terminal_->output().size();
  terminal_->Send(kCtrlJ);
  ASSERT_TRUE(terminal_->WaitUntil(
      [&] { return terminal_->output().find("Loading...", mark) != std::string::npos; },
      kDeadline));
  terminal_->Send(kEsc);
  ASSERT_TRUE(terminal_->WaitUntil(
      [&] {
        return ShowsMainScreen() && terminal_->Row(24).starts_with(
                                        " Upload aborted: Esc ended the wait for the encoder");
      },
      kDeadline))
      << terminal_->Row(24);
  ControlClient client("ctl");
  const std::string status = client.Ask("STATUS");
  EXPECT_THAT(status, HasSubstr(" AB=A "));
  EXPECT_THAT(status, HasSubstr("Upload aborted: Esc ended the wait for the encoder\""));
  EXPECT_THAT(status, HasSubstr(" onair=none"));
  EXPECT_FALSE(fs::exists("zefr.rtab")) << "nothing was sent";
  Quit();
}

TEST_F(ControlTerminal, WithoutOptionsTheLoaderRunsAsBefore) {
  fs::create_directory("bin");
  fs::copy_file(ZEFR_BINARY, "bin/zefr");
  WriteScript("bin/vornik", "echo \"$*\" >> loader.args");
  Start({}, SimulatedEncoder(), (dir_.path() / "bin/zefr").string());
  terminal_->Send(kCtrlJ);
  ASSERT_TRUE(terminal_->WaitUntil([&] { return fs::exists("loader.args") && ShowsMainScreen(); },
                                   kDeadline));
  EXPECT_EQ(ReadBytes("loader.args"), "--config-fd=3 vornik.dat\n");
  PageSet pages;
  ASSERT_TRUE(LoadPages(pages));
  EXPECT_EQ(ReadBytes("vornik.dat"), ConfigurationText(pages.Current(), '0'));
  Quit();
}

// At Ctrl+Enter, a file that another member renames over vornik.dat after the editor has written
// it and before the loader reads it (the stand-in loader does it, then starts the real one) is not
// what goes on air: the loader in the foreground reads the file the editor wrote.
TEST_F(ControlTerminal, AFileRenamedOverVornikDatBeforeTheLoaderAtTheTerminalReadsItIsNotLoaded) {
  const std::string planted = PlantAFileToRenameOverVornikDat();
  Start({}, SimulatedEncoder(), (dir_.path() / "bin/zefr").string());
  const ino_t mark = Memory();
  terminal_->Send(kCtrlJ);
  ASSERT_TRUE(UploadedAndShows(mark, [] { return true; })) << terminal_->output();
  EXPECT_EQ(ReadBytes("vornik.dat"), planted) << "the rename came before the loader's read";
  for (const char* file : {"encoder.eep", "vornik.out"}) {
    SCOPED_TRACE(file);
    const std::string decoded = Decoded({file});
    EXPECT_EQ(ReportLine(decoded, kPsLabel), "PS      \"FM RADIO\"");
    EXPECT_THAT(decoded, Not(HasSubstr("PLANTED")));
  }
  Quit();
}

TEST_F(ControlTerminal, AListenerBeyondLoopbackIsShownBelowTheFrameAndAsksForTheToken) {
  WriteBytes("token", "s3cret\n");
  ::chmod("token", 0600);
  const std::uint16_t port = FreeTcpPort();
  Start({"--control-tcp=0.0.0.0:" + std::to_string(port), "--control-token-file=token"});
  // Cut in the middle where the address is long: its start and its end show.
  ASSERT_TRUE(terminal_->WaitUntil([&] {
    const std::string row = terminal_->Row(24);
    return row.starts_with(" warning: TCP 0.0.0.0:") &&
           row.find("firewall in front of it") != std::string::npos;
  })) << terminal_->Row(24);
  ControlClient without("127.0.0.1", port);
  EXPECT_EQ(without.Ask("RT=Sneaky"), "ERR send AUTH and the token first");
  ControlClient playout("127.0.0.1", port);
  EXPECT_EQ(playout.Ask("AUTH s3cret"), "OK");
  EXPECT_EQ(playout.Ask("STATUS").substr(0, 2), "OK");
  Quit();
}

TEST_F(ControlTerminal, AnIdleClientIsClosedWhileTheOperatorTypesNothing) {
  Start({"--control=ctl", "--control-idle=1"});
  ControlClient silent("ctl");
  EXPECT_EQ(silent.Line(), "ERR no line for too long: connection closed");
  EXPECT_EQ(silent.Line(), std::nullopt);
  ControlClient playout("ctl");
  EXPECT_EQ(playout.Ask("STATUS").substr(0, 2), "OK");
  Quit();
}

}  // namespace
}  // namespace zefr
