// The built zefr in a real pseudo-terminal, seen through a terminal emulator.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "fake_clock.h"
#include "farewell.h"
#include "pty_terminal.h"
#include "scratch_dir.h"
#include "xterm_keys.h"
#include "zefr_waits.h"

namespace zefr {
namespace {

namespace fs = std::filesystem;

using namespace xterm;

constexpr std::size_t kPackedAt = 71, kPageStride = 128, kDI = 4, kTP = 17, kCT = 42;

class ZefrTerminal : public ::testing::Test {
 protected:
  void Start(const PtyOptions& options = {}) {
    terminal_.emplace(std::vector<std::string>{ZEFR_BINARY}, dir_.path(), options);
  }
  // The whole first view: ncurses draws from the top down, the bottom frame line last.
  bool ShowsMainScreen() {
    return terminal_->WaitUntil(
        [&] { return ShowsTheMainScreen(*terminal_) && terminal_->Text(23, 75, 1) == "╝"; });
  }
  bool Shows(int row, int column, const std::string& text) {
    return terminal_->WaitUntil(
        [&] { return terminal_->Text(row, column, static_cast<int>(text.size())) == text; });
  }
  void ExpectColors(int row, int column, int width, int foreground, int background) {
    for (int c = column; c < column + width; ++c) {
      const TerminalCell cell = terminal_->Cell(row, c);
      EXPECT_EQ(cell.PcForeground(), foreground) << row << "," << c;
      EXPECT_EQ(cell.PcBackground(), background) << row << "," << c;
    }
  }
  std::string StoreFile() { return ReadBytes(dir_.path() / "zefr.dat"); }

  ScratchDir dir_;
  std::optional<PtyTerminal> terminal_;
};

TEST_F(ZefrTerminal, FirstScreen) {
  Start();
  ASSERT_TRUE(ShowsMainScreen()) << terminal_->Row(1);
  std::string top = "╔═════════ ZEFR 1.0 EU ";
  for (int i = 0; i < 48; ++i) top += "═";
  EXPECT_EQ(terminal_->Text(2, 4, 72), top + "╗");
  EXPECT_EQ(terminal_->Text(12, 4, 1), "║");
  EXPECT_EQ(terminal_->Text(23, 4, 1), "╚");
  EXPECT_EQ(terminal_->Text(23, 75, 1), "╝");
  ExpectColors(2, 4, 72, 2, 0);  // green frame on page 1
  ExpectColors(23, 4, 72, 2, 0);
  EXPECT_EQ(terminal_->Text(5, 8, 59),
            "F1 - PI   F2 - DI   F3 - M/S   F4 - PTY   F5 - TP   F6 - TA");
  ExpectColors(5, 8, 59, 7, 0);
  EXPECT_EQ(terminal_->Text(6, 8, 43), "FFFF      Mono      Music      none       1");
  ExpectColors(6, 8, 4, 15, 1);
  ExpectColors(6, 39, 8, 15, 1);
  EXPECT_EQ(terminal_->Text(10, 8, 23), "FM RADIO       Traffic ");
  EXPECT_EQ(terminal_->Text(18, 60, 1), "1");
  ExpectColors(18, 60, 1, 14, 1);
  EXPECT_EQ(terminal_->Text(22, 17, 46), "Esc - Save & Quit   Ctrl+Enter - Save & Upload");
  ExpectColors(22, 5, 70, 0, 7);
  ASSERT_TRUE(terminal_->WaitUntil([&] {
    return std::regex_match(terminal_->Text(9, 60, 8), std::regex(R"(\d\d:[0-5]\d:[0-5]\d)"));
  })) << terminal_->Row(9);
  ExpectColors(9, 60, 8, 7, 0);
  // The start-up recovery has saved the default pages before any key.
  EXPECT_EQ(StoreFile().size(), 1223u);
}

TEST_F(ZefrTerminal, PageChangeToggleAndQuit) {
#ifndef FAKETIME_LIBRARY
  FAIL() << "libfaketime not found: install the Debian package faketime (scripts/deps)";
#else
  // CT goes on for the current page below: a clock far from second 01 keeps the
  // clock-time upload from starting before the quit.
  PtyOptions options;
  options.environment = FakeClockEnvironment("@2026-12-22 10:00:10");
  Start(options);
  ASSERT_TRUE(ShowsMainScreen());
  terminal_->Send(kPgUp);
  ASSERT_TRUE(Shows(18, 60, "2"));
  ASSERT_TRUE(terminal_->WaitUntil([&] { return terminal_->Cell(23, 75).PcForeground() == 3; }));
  ExpectColors(2, 4, 72, 3, 0);  // cyan frame on page 2
  EXPECT_EQ(terminal_->Text(10, 8, 8), "        ");
  terminal_->Send(kF2);
  ASSERT_TRUE(Shows(6, 18, "Stereo"));
  ExpectColors(6, 18, 6, 15, 1);
  terminal_->Send(kPgDn);
  ASSERT_TRUE(Shows(18, 60, "1"));
  EXPECT_EQ(terminal_->Text(6, 18, 6), "Mono  ");
  terminal_->Send(kF11);
  ASSERT_TRUE(Shows(10, 50, "1"));
  terminal_->Send(kEsc);
  ASSERT_EQ(terminal_->WaitExit(), 0);
  // Back on the normal screen: an empty line, then the farewell.
  EXPECT_EQ(terminal_->Row(1), std::string(80, ' '));
  EXPECT_EQ(terminal_->Text(2, 1, 51), FarewellText());
  EXPECT_EQ(terminal_->Text(2, 52, 29), std::string(29, ' '));
  EXPECT_EQ(terminal_->Row(3), std::string(80, ' '));

  const std::string store = StoreFile();
  ASSERT_EQ(store.size(), 1223u);
  EXPECT_EQ(store[7], '1');
  EXPECT_EQ(store.substr(kPackedAt + kPageStride + kDI, 6), "Stereo");
  EXPECT_EQ(store.substr(kPackedAt + kDI, 6), "Mono  ");
  EXPECT_EQ(store[kPackedAt + kCT], '1');
  EXPECT_EQ(store[kPackedAt + kPageStride + kCT], '0');
#endif
}

TEST_F(ZefrTerminal, TerminateSavesThePagesAndGivesTheTerminalBack) {
  Start();
  ASSERT_TRUE(ShowsMainScreen());
  terminal_->Send(kF5);
  ASSERT_TRUE(Shows(6, 50, "0"));
  terminal_->Signal(SIGTERM);
  EXPECT_EQ(terminal_->WaitExit(), 128 + SIGTERM);
  EXPECT_EQ(StoreFile()[kPackedAt + kTP], '0');
  EXPECT_NE(terminal_->Text(2, 15, 11), "ZEFR 1.0 EU");  // the full screen is left
}

TEST_F(ZefrTerminal, HangupSavesThePages) {
  Start();
  ASSERT_TRUE(ShowsMainScreen());
  terminal_->Send(kPgUp);
  ASSERT_TRUE(Shows(18, 60, "2"));
  terminal_->Signal(SIGHUP);
  EXPECT_EQ(terminal_->WaitExit(), 128 + SIGHUP);
  EXPECT_EQ(StoreFile()[7], '2');
}

TEST_F(ZefrTerminal, AnEscapeSequenceItDoesNotKnowIsNoEsc) {
  // Neither an unknown sequence (F1 of another terminal type) nor Alt+key may
  // quit the editor or type its characters into a field.
  Start();
  ASSERT_TRUE(ShowsMainScreen());
  // Alt+A and, as some terminals send it, Alt+Up: Esc and the key.
  for (const char* unknown : {"\x1b[11~", "\033a", "\x1b[1;3D", "\033\x1bOA"}) {
    terminal_->Send(unknown);
  }
  terminal_->Send(kF5);
  ASSERT_TRUE(Shows(6, 50, "0"));
  terminal_->Send(std::string(kF9) + "\x1b[3~");  // RT, Delete
  ASSERT_TRUE(Shows(14, 8, std::string(64, ' ')));
  for (const char* unknown : {"\x1b[11~", "\033x", "\x1bOz"}) terminal_->Send(unknown);
  terminal_->Send(std::string("Z") + kEnter);
  ASSERT_TRUE(Shows(22, 17, "Esc - Save & Quit"));
  EXPECT_EQ(terminal_->Text(14, 8, 64), "Z" + std::string(63, ' '));
  terminal_->Send(kEsc);
  ASSERT_EQ(terminal_->WaitExit(), 0);
  const std::string store = StoreFile();
  EXPECT_EQ(store[kPackedAt + kTP], '0');
  EXPECT_EQ(store.substr(kPackedAt + 64, 64), "Z" + std::string(63, ' '));
}

TEST(ZefrMouse, ReportsOfAMouseLeftOnAreNotTyped) {
  // A program before may have left the terminal's mouse reports on: neither
  // the X10 form nor the SGR one goes into a field, whichever of them the
  // terminal description names as its mouse key.
  for (const char* term : {"xterm-256color", "screen"}) {
    ScratchDir dir;
    PtyOptions options;
    options.term = term;
    PtyTerminal terminal({ZEFR_BINARY}, dir.path(), options);
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.Text(23, 75, 1) == "╝"; })) << term;
    terminal.Send(std::string(kF9) + "\x1b[3~");  // RT, Delete
    ASSERT_TRUE(terminal.WaitUntil([&] {
      return terminal.Text(14, 8, 64) == std::string(64, ' ');
    })) << term;
    for (const char* report : {"\x1b[M !!", "\x1b[<0;10;5M", "\x1b[<0;10;5m"})
      terminal.Send(report);
    terminal.Send(std::string("Z") + kEnter);
    ASSERT_TRUE(terminal.WaitUntil([&] {
      return terminal.Text(22, 17, 17) == "Esc - Save & Quit";
    })) << term;
    EXPECT_EQ(terminal.Text(14, 8, 64), "Z" + std::string(63, ' ')) << term;
    terminal.Send(kEsc);
    EXPECT_EQ(terminal.WaitExit(), 0) << term;
  }
}

TEST_F(ZefrTerminal, CtrlEnterSequencesArriveAsOneKey) {
  // None of them may be taken for Esc (quit) followed by characters: each
  // one is an upload. The loader takes the keys typed while it runs, so each
  // upload ends before the next key.
  PtyOptions options;
  options.environment = {{"VORNIK_LINK", "sim"}, {"VORNIK_SIM_CYCLE_MS", "20"}};
  Start(options);
  ASSERT_TRUE(ShowsMainScreen());
  for (const char* ctrl_enter : {"\x1b[27;5;13~", "\x1b[13;5u", "\n"}) {
    const std::size_t mark = terminal_->output().size();
    terminal_->Send(ctrl_enter);
    ASSERT_TRUE(UploadEnds(*terminal_, mark)) << terminal_->output().substr(mark);
  }
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "vornik.out"));
  terminal_->Send(kF5);
  ASSERT_TRUE(Shows(6, 50, "0"));
  terminal_->Send(kEsc);
  ASSERT_EQ(terminal_->WaitExit(), 0);
  EXPECT_EQ(StoreFile()[kPackedAt + kTP], '0');
}

TEST_F(ZefrTerminal, SmallWindowAsksForALargerOneUntilResized) {
  Start(WindowOf(20, 70));
  ASSERT_TRUE(terminal_->WaitUntil([&] { return AsksForALargerWindow(*terminal_); }));
  EXPECT_EQ(terminal_->Row(2), std::string(70, ' '));
  terminal_->Resize(24, 80);
  ASSERT_TRUE(ShowsMainScreen());
  EXPECT_EQ(terminal_->Text(23, 4, 1), "╚");
}

// A damaged store that is write-protected (as root too) is neither renamed aside nor replaced.
TEST_F(ZefrTerminal, FailedRecoveryEndsWithAMessage) {
  WriteBytes(dir_.path() / "zefr.dat", "damaged");
  fs::permissions(dir_.path() / "zefr.dat", static_cast<fs::perms>(0444));
  Start();
  EXPECT_EQ(terminal_->WaitExit(), 1);
  EXPECT_EQ(terminal_->Row(1).substr(0, 72),
            "zefr: cannot replace damaged zefr.dat: Permission denied; it is left as ");
  EXPECT_EQ(ReadBytes(dir_.path() / "zefr.dat"), "damaged");
  EXPECT_FALSE(fs::exists(dir_.path() / "zefr.dat.bak"));
}

TEST_F(ZefrTerminal, BrightColoursAreBoldOnAnEightColourTerminal) {
  PtyOptions eight;
  eight.term = "xterm";
  Start(eight);
  ASSERT_TRUE(ShowsMainScreen());
  const TerminalCell value = terminal_->Cell(6, 8);
  EXPECT_TRUE(value.bold);
  EXPECT_EQ(value.foreground, 7);
  EXPECT_EQ(value.PcForeground(), 15);
  EXPECT_EQ(value.PcBackground(), 1);
  EXPECT_EQ(terminal_->Cell(18, 60).PcForeground(), 14);  // yellow is bold brown
  EXPECT_FALSE(terminal_->Cell(5, 8).bold);
  ExpectColors(5, 8, 10, 7, 0);
  ExpectColors(2, 4, 72, 2, 0);
}

TEST(ZefrBinary, NeedsATerminal) {
  ScratchDir dir;
  const std::string command = std::string(ZEFR_BINARY) + " </dev/null >out.txt 2>err.txt";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadBytes("err.txt"),
            "zefr: the station editor needs a terminal for its input and output\n");
  EXPECT_FALSE(fs::exists("zefr.dat"));
}

TEST(ZefrBinary, HoldsTheFarewellOnlyScrambled) {
  const std::string program = ReadBytes(ZEFR_BINARY);
  ASSERT_GT(program.size(), 0u);
  EXPECT_EQ(FarewellText().size(), 51u);
  EXPECT_EQ(program.find(FarewellText()), std::string::npos);
}

}  // namespace
}  // namespace zefr
