// The built zefr in a real pseudo-terminal uploads to the built vornik beside
// it, which loads the simulated encoder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "pty_terminal.h"
#include "scratch_dir.h"
#include "store.h"
#include "upload.h"
#include "xterm_keys.h"

namespace zefr {
namespace {

namespace fs = std::filesystem;

using namespace xterm;

constexpr std::size_t kDumpDigits = 2080, kPsCells = 416;
constexpr std::size_t kEepromSize = 512, kRtBlock = 256, kPsBytes = 64, kRtBytes = 208;

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The cells of a dump: every "0" and "1" in order, PS groups first.
std::string DumpCells(const std::string& dump) {
  std::string cells;
  std::copy_if(dump.begin(), dump.end(), std::back_inserter(cells),
               [](char c) { return c == '0' || c == '1'; });
  return cells;
}

// Cells 8k to 8k + 7 as byte k, the first cell in the most significant bit.
std::string PackCells(std::string_view cells, std::size_t bytes) {
  std::string packed(bytes, '\0');
  for (std::size_t i = 0; i < cells.size() && i / 8 < bytes; ++i) {
    if (cells[i] == '1') packed[i / 8] = static_cast<char>(packed[i / 8] | (0x80 >> (i % 8)));
  }
  return packed;
}

// Start conditions in a VCD trace of the bus: sda falling while scl is high,
// one at the beginning of each page write.
int StartConditions(const std::string& vcd) {
  std::istringstream in(vcd);
  std::string scl_id, sda_id;
  bool scl = true, sda = true;
  int starts = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word, type, width, id, name;
    if (words >> word && word == "$var" && words >> type >> width >> id >> name) {
      if (name == "scl") scl_id = id;
      if (name == "sda") sda_id = id;
    } else if (line.size() >= 2 && (line[0] == '0' || line[0] == '1')) {
      const bool level = line[0] == '1';
      const std::string changed = line.substr(1);
      if (changed == scl_id) scl = level;
      if (changed == sda_id) {
        if (scl && sda && !level) ++starts;
        sda = level;
      }
    }
  }
  return starts;
}

class UploadTerminal : public ::testing::Test {
 protected:
  void Start(std::vector<std::pair<std::string, std::string>> environment = {}) {
    PtyOptions options;
    options.environment = {
        {"VORNIK_LINK", "sim"}, {"VORNIK_SIM_CYCLE_MS", "20"}, {"VORNIK_TRACE", "bus.vcd"}};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    terminal_.emplace(std::vector<std::string>{ZEFR_BINARY}, dir_.path(), options);
    ASSERT_TRUE(ShowsMainScreen()) << terminal_->Row(1);
  }
  bool ShowsMainScreen() {
    return terminal_->WaitUntil([&] { return terminal_->Text(2, 15, 11) == "ZEFR 1.0 EU"; });
  }
  void Type(const std::string& keys) {
    terminal_->Send(keys);
    terminal_->Settle(std::chrono::milliseconds(100));
  }
  // Waits until the loader has said " OK" after output mark `from` and the
  // editor has drawn its main screen again.
  bool UploadEnds(std::size_t from, std::chrono::milliseconds timeout) {
    return terminal_->WaitUntil(
        [&] {
          return terminal_->output().find(" OK", from) != std::string::npos &&
                 terminal_->Text(2, 15, 11) == "ZEFR 1.0 EU";
        },
        timeout);
  }
  void Quit() {
    Type(kEsc);
    EXPECT_EQ(terminal_->WaitExit(), 0);
  }
  int Count(std::string_view text, std::size_t from) const {
    int count = 0;
    const std::string& output = terminal_->output();
    for (std::size_t at = output.find(text, from); at != std::string::npos;
         at = output.find(text, at + 1)) {
      ++count;
    }
    return count;
  }
  // vornik.out and encoder.eep hold the same groups: the PS image in bytes 0
  // to 63 of the memory, the RT image in bytes 256 to 463; the rest is
  // never written and stays 0xFF.
  void ExpectEncoderHoldsTheDump() {
    const std::string cells = DumpCells(ReadBytes("vornik.out"));
    ASSERT_EQ(cells.size(), kDumpDigits);
    const std::string eeprom = ReadBytes("encoder.eep");
    ASSERT_EQ(eeprom.size(), kEepromSize);
    EXPECT_EQ(eeprom.substr(0, kPsBytes),
              PackCells(std::string_view(cells).substr(0, kPsCells), kPsBytes));
    EXPECT_EQ(eeprom.substr(kRtBlock, kRtBytes),
              PackCells(std::string_view(cells).substr(kPsCells), kRtBytes));
    EXPECT_EQ(eeprom.substr(kPsBytes, kRtBlock - kPsBytes),
              std::string(kRtBlock - kPsBytes, '\xff'));
    EXPECT_EQ(eeprom.substr(kRtBlock + kRtBytes), std::string(kRtBlock - kRtBytes, '\xff'));
  }

  ScratchDir dir_;
  std::optional<PtyTerminal> terminal_;
};

TEST_F(UploadTerminal, CtrlJUploadsTheEditedPage) {
  Start();
  // Page 2: PI 1a2f, stereo, PS "News 24", RT "Hello", AF 87.6 and 107.9.
  Type(kPgUp);
  Type(std::string(kF1) + "1a2f" + kEnter);
  Type(kF2);
  Type(std::string(kF7) + "News 24" + kEnter);
  Type(std::string(kF9) + "Hello" + kEnter);
  Type(std::string(kF10) + kUp + kRight + kDown + kEnter);
  // A quiet spell is no proof that the editor has drawn: wait for the slots.
  ASSERT_TRUE(terminal_->WaitUntil([&] { return terminal_->Text(18, 8, 11) == " 87.6 107.9"; }))
      << terminal_->Row(18);
  const std::size_t mark = terminal_->output().size();
  terminal_->Send(kCtrlJ);
  ASSERT_TRUE(UploadEnds(mark, std::chrono::seconds(30))) << terminal_->output().substr(mark);
  EXPECT_EQ(Count("Loading...", mark), 1);
  EXPECT_EQ(Count(" OK", mark), 1);
  EXPECT_EQ(StartConditions(ReadBytes("bus.vcd")), 17);  // one pass: 4 PS and 13 RT pages
  Quit();

  // zefr.dat was saved by the upload with page 2 current and edited.
  PageSet saved;
  ASSERT_TRUE(LoadPages(saved));
  EXPECT_EQ(saved.current, 2);
  EXPECT_EQ(saved.Page(2).PI, "1A2F");
  EXPECT_EQ(saved.Page(2).PS0, "News 24 ");

  EXPECT_EQ(ReadBytes("vornik.dat"),
            Lines({"ZEFR 1.0 ----CT0", "0", "0000001101111000", "News 24 ",
                   "Hello" + std::string(59, ' '), "0001101000101111", "00000", "1", "1", "0", "0",
                   "0001", "2", "00000001", "11001100"}));

  // PS group 0: PI in block 1; block 2 0A with TP 1, PTY 0, TA 0, music, DI
  // bit d3 = 0, segment 0; block 3 announces two AFs and carries the first;
  // block 4 "Ne".
  const std::vector<std::string> dump = SplitLines(ReadBytes("vornik.out"));
  ASSERT_EQ(dump.size(), 182u);
  EXPECT_EQ(dump[0], "0001101000101111");
  EXPECT_EQ(dump[2], "0000010000001000");
  EXPECT_EQ(dump[4], "1110001000000001");
  EXPECT_EQ(dump[6], "0100111001100101");
  // PS group 3: the stereo bit d0, segment 3.
  EXPECT_EQ(dump[27 + 2], "0000010000001111");
  // RT group 0: 2A, segment 0; "Hell".
  EXPECT_EQ(dump[38 + 2], "0010010000000000");
  EXPECT_EQ(dump[38 + 4], "0100100001100101");
  EXPECT_EQ(dump[38 + 6], "0110110001101100");
  ExpectEncoderHoldsTheDump();
  const std::string eeprom = ReadBytes("encoder.eep");
  EXPECT_EQ(eeprom.substr(0, 2), "\x1a\x2f");  // the PI, first in the memory
}

// The processes other than this test whose current directory is `dir`.
int ProcessesIn(const fs::path& dir) {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoi(name) == ::getpid()) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "cwd", error) == dir) ++count;
  }
  return count;
}

TEST_F(UploadTerminal, TerminateDuringTheLoaderEndsTheLoaderThenTheEditor) {
  // An encoder whose ready edge is minutes away holds the loader in its wait.
  Start({{"VORNIK_SIM_CYCLE_MS", "600000"}});
  Type(kF5);
  const std::size_t mark = terminal_->output().size();
  terminal_->Send(kCtrlJ);
  ASSERT_TRUE(terminal_->WaitUntil([&] {
    return terminal_->output().find("Loading...", mark) != std::string::npos;
  })) << terminal_->output().substr(mark);
  terminal_->Signal(SIGTERM);
  EXPECT_EQ(terminal_->WaitExit(), 128 + SIGTERM);
  EXPECT_EQ(ProcessesIn(dir_.path()), 0);  // the loader has ended too
  EXPECT_EQ(Count(" OK", mark), 0);
  PageSet saved;
  ASSERT_TRUE(LoadPages(saved));
  EXPECT_EQ(saved.Page(1).TP, "0");
}

TEST_F(UploadTerminal, CtrlZDuringTheLoaderLeavesTheTerminalToIt) {
  // The editor's full screen must not come back (as the alternate screen,
  // "ESC [?1049h") over the loader while the loader still runs.
  Start({{"VORNIK_SIM_CYCLE_MS", "600000"}});
  const std::size_t mark = terminal_->output().size();
  terminal_->Send(kCtrlJ);
  ASSERT_TRUE(terminal_->WaitUntil([&] {
    return terminal_->output().find("Loading...", mark) != std::string::npos;
  })) << terminal_->output().substr(mark);
  const std::size_t before_stop = terminal_->output().size();
  Type("\x1a");  // Ctrl+Z
  Type(kEsc);    // the loader gives up its wait for the encoder
  ASSERT_TRUE(terminal_->WaitUntil([&] {
    return terminal_->output().find(" ABORTED", before_stop) != std::string::npos;
  })) << terminal_->output().substr(before_stop);
  const std::size_t aborted = terminal_->output().find(" ABORTED", before_stop);
  EXPECT_EQ(terminal_->output().substr(before_stop, aborted - before_stop).find("\x1b[?1049h"),
            std::string::npos);
  ASSERT_TRUE(ShowsMainScreen());
  Quit();
}

TEST_F(UploadTerminal, ClockTimeUploadAtSecond01) {
#ifndef FAKETIME_LIBRARY
  FAIL() << "libfaketime not found: install the Debian package faketime (scripts/deps)";
#else
  // Page 1 with CT 1 and PI C0DE, stored before the start.
  PageSet pages;
  SetDefaultPages(pages);
  pages.Page(1).CT.Assign("1");
  pages.Page(1).PI.Assign("C0DE");
  ASSERT_TRUE(SavePages(pages).saved);
  // The editor's clock starts at 10:00:00 and runs on, so it reads second 01
  // half a second after the start (or, should that pass unseen, a minute later).
  Start(FakeClockEnvironment("@2026-12-22 10:00:00"));
  ASSERT_TRUE(UploadEnds(0, std::chrono::seconds(90))) << terminal_->output();
  Quit();
  EXPECT_EQ(ReadBytes("vornik.dat"), ConfigurationText(pages.Page(1), '1'));
  EXPECT_EQ(SplitLines(ReadBytes("vornik.dat"))[0], "ZEFR 1.0 ----CT1");
  EXPECT_EQ(ReadBytes("zefr.dat"), StoreFileBytes(pages));

  // One calibration and one "Loading...", two passes of 17 pages, and " OK"
  // only after the second pass, whose images (without the clock-time group) the dump and the
  // encoder hold: RT group 0 is a 2A group again.
  EXPECT_EQ(Count("Checking CPU speed...", 0), 1);
  EXPECT_EQ(Count("Loading...", 0), 1);
  EXPECT_EQ(Count(" OK", 0), 1);
  EXPECT_EQ(StartConditions(ReadBytes("bus.vcd")), 2 * 17);
  const std::vector<std::string> dump = SplitLines(ReadBytes("vornik.out"));
  ASSERT_EQ(dump.size(), 182u);
  EXPECT_EQ(dump[0], "1100000011011110");
  EXPECT_EQ(dump[38], "1100000011011110");
  EXPECT_EQ(dump[38 + 2], "0010010000000000");
  ExpectEncoderHoldsTheDump();
  EXPECT_EQ(ReadBytes("encoder.eep").substr(0, 2), "\xc0\xde");
#endif
}

}  // namespace
}  // namespace zefr
