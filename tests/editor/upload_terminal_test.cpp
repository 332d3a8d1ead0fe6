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

#ifdef LOADER_CONFIG_READER
#include "data/cells.h"
#include "data/config.h"
#endif
#include "fake_clock.h"
#include "pages/store.h"
#include "pty_terminal.h"
#include "scratch_dir.h"
#include "upload/upload.h"
#include "xterm_keys.h"
#include "zefr_waits.h"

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
    return terminal_->WaitUntil([&] { return ShowsTheMainScreen(*terminal_); });
  }
  void Type(const std::string& keys) {
    terminal_->Send(keys);
    terminal_->Settle(std::chrono::milliseconds(100));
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
  ASSERT_TRUE(UploadEnds(*terminal_, mark)) << terminal_->output().substr(mark);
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
  ASSERT_TRUE(UploadEnds(*terminal_, 0, std::chrono::seconds(90))) << terminal_->output();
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

PtyOptions SimulatedEncoder(const std::string& link = "sim") {
  PtyOptions options;
  options.environment = {{"VORNIK_LINK", link}, {"VORNIK_SIM_CYCLE_MS", "20"}};
  return options;
}

// An upload that does not succeed leaves its reason below the frame of the
// redrawn main screen, in white on red, until the next key.
TEST(FailedUpload, ShowsWhatFailedAfterTheRedraw) {
  struct Case {
    const char* what;
    const char* link;  // VORNIK_LINK for the loader
    bool lone_editor;  // a copy of zefr in a folder without vornik
    bool vornik_dat_is_a_directory;
    std::string line;  // the start of row 24; "@" stands for the test's folder
    bool loader_runs;
  };
  const std::vector<Case> cases = {
      {"the loader fails: no parallel port", "ppdev", false, false,
       // Longer than the row, the line keeps its first 24 characters and its end.
       " Upload failed: no parall", true},
      {"no loader beside the editor", "sim", true, false,
       " Not uploaded: no loader at @/lone/vornik", false},
      {"vornik.dat cannot be written", "sim", false, true,
       " Not uploaded: cannot write vornik.dat (create: Is a directory)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string editor = ZEFR_BINARY;
    if (c.lone_editor) {
      fs::create_directory("lone");
      fs::copy_file(ZEFR_BINARY, "lone/zefr");
      editor = (dir.path() / "lone" / "zefr").string();
    }
    if (c.vornik_dat_is_a_directory) fs::create_directories("vornik.dat/inside");
    std::string line = c.line;
    if (const std::size_t at = line.find('@'); at != std::string::npos) {
      line.replace(at, 1, dir.path().string());
    }
    PtyTerminal terminal({editor}, dir.path(), SimulatedEncoder(c.link));
    ASSERT_TRUE(terminal.WaitUntil([&] { return ShowsTheMainScreen(terminal); }));
    const std::size_t mark = terminal.output().size();
    terminal.Send(kCtrlJ);
    ASSERT_TRUE(terminal.WaitUntil(
        [&] { return terminal.Row(24).starts_with(line) && ShowsTheMainScreen(terminal); },
        std::chrono::seconds(30)))
        << terminal.Row(24) << "\n"
        << terminal.output().substr(mark);
    EXPECT_EQ(terminal.Cell(24, 2).PcForeground(), 15);
    EXPECT_EQ(terminal.Cell(24, 2).PcBackground(), 4);
    const std::string during = terminal.output().substr(mark);
    EXPECT_EQ(during.find("RDS groups") != std::string::npos, c.loader_runs);
    if (c.loader_runs) {
      // The loader's own message was on the terminal while it ran.
      EXPECT_NE(during.find("vornik: no parallel port"), std::string::npos);
    }
    if (c.vornik_dat_is_a_directory) {
      EXPECT_TRUE(fs::is_directory("vornik.dat/inside"));
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      // The running editor's lock is the only file beside the store.
      EXPECT_EQ(names, (std::vector<std::string>{"vornik.dat", "zefr.dat", "zefr.dat.lock"}));
    }
    terminal.Send("x");  // a key without a command: the line goes
    EXPECT_TRUE(terminal.WaitUntil([&] { return terminal.Row(24) == std::string(80, ' '); }))
        << terminal.Row(24);
    terminal.Send(kEsc);
    EXPECT_EQ(terminal.WaitExit(), 0);
  }
}

// Started with SIGCHLD ignored or blocked, the editor still sees each upload
// end and takes keys again.
TEST(UploadWithSigchld, EndsAndTheEditorGoesOn) {
  for (const char* start_with : {"--ignore-signal=CHLD", "--block-signal=CHLD"}) {
    SCOPED_TRACE(start_with);
    ScratchDir dir;
    PtyTerminal terminal({"/usr/bin/env", start_with, ZEFR_BINARY}, dir.path(), SimulatedEncoder());
    ASSERT_TRUE(terminal.WaitUntil([&] { return ShowsTheMainScreen(terminal); }));
    for (const char* tp : {"0", "1"}) {
      terminal.Send(kF5);
      ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.Text(6, 50, 1) == tp; }));
      const std::size_t mark = terminal.output().size();
      terminal.Send(kCtrlJ);
      ASSERT_TRUE(UploadEnds(terminal, mark)) << terminal.output().substr(mark);
      EXPECT_EQ(SplitLines(ReadBytes("vornik.dat"))[8], tp);
      EXPECT_EQ(terminal.Row(24), std::string(80, ' '));
    }
    terminal.Send(kEsc);
    EXPECT_EQ(terminal.WaitExit(), 0);
  }
}

// The loader starts on a cleared screen at the top left, on a terminal with an
// alternate screen and on one without; the shell's text is gone.
TEST(UploadScreen, TheLoaderStartsOnAClearedScreenAtTheTopLeft) {
  for (const char* term : {"xterm-256color", "linux"}) {
    SCOPED_TRACE(term);
    ScratchDir dir;
    PtyOptions options = SimulatedEncoder();
    options.environment.push_back({"VORNIK_SIM_CYCLE_MS", "600000"});  // the loader waits
    options.term = term;
    PtyTerminal terminal({"/bin/sh", "-c",
                          "for i in 1 2 3 4 5 6 7 8 9 10 11 12; do "
                          "echo shell line $i; done; exec \"$0\"",
                          ZEFR_BINARY},
                         dir.path(), options);
    ASSERT_TRUE(terminal.WaitUntil([&] { return ShowsTheMainScreen(terminal); }));
    const std::size_t mark = terminal.output().size();
    terminal.Send(kCtrlJ);
    ASSERT_TRUE(terminal.WaitUntil([&] {
      return terminal.output().find("Loading...", mark) != std::string::npos;
    })) << terminal.output().substr(mark);
    terminal.Settle();
    // The loader's first line is empty, its banner follows on rows 2 and 3.
    EXPECT_EQ(terminal.Row(1), std::string(80, ' '));
    EXPECT_TRUE(terminal.Row(2).starts_with("Builds RDS groups")) << terminal.Row(2);
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(terminal.Row(row).find("shell line"), std::string::npos) << row;
      EXPECT_EQ(terminal.Row(row).find("ZEFR 1.0 EU"), std::string::npos) << row;
    }
    terminal.Send(kEsc);  // the loader gives up its wait for the encoder
    ASSERT_TRUE(terminal.WaitUntil([&] { return ShowsTheMainScreen(terminal); }));
    terminal.Send(kEsc);
    EXPECT_EQ(terminal.WaitExit(), 0);
  }
}

// A store file whose page holds a byte that would break the configuration
// file's lines: the loader still reads every field in its place, and the
// store keeps the byte.
TEST(UploadOfADamagedPage, TheLoaderReadsEveryFieldInItsPlace) {
#ifndef LOADER_CONFIG_READER
  FAIL() << "the loader's core library (vornik_core) is not built";
#else
  struct Case {
    const char* what;
    Field<64> StationPage::*rt_or_ps;  // the field that holds the byte
    Field<8> StationPage::*ps;
    std::size_t at;
    unsigned char byte;
  };
  const std::vector<Case> cases = {
      {"Ctrl-Z in the radiotext", &StationPage::RT, nullptr, 5, 0x1a},
      {"CR at the start of the radiotext", &StationPage::RT, nullptr, 0, '\r'},
      {"LF at the end of the radiotext", &StationPage::RT, nullptr, 63, '\n'},
      {"Ctrl-Z in the programme service name", nullptr, &StationPage::PS0, 2, 0x1a},
      {"LF in the programme service name", nullptr, &StationPage::PS0, 7, '\n'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    PageSet pages;
    SetDefaultPages(pages);
    StationPage& page = pages.Page(1);
    page.PI.Assign("C0DE");
    page.PTY.Assign("C");
    page.DI.Assign("Stereo");
    page.PS0.Assign("NEWS 24");
    page.RT.Assign("Radiotext with one byte the keyboard cannot type");
    page.AF = {1, 204, 0, 0, 0, 0, 0};
    if (c.rt_or_ps != nullptr) (page.*c.rt_or_ps)[c.at] = c.byte;
    if (c.ps != nullptr) (page.*c.ps)[c.at] = c.byte;
    ASSERT_TRUE(SavePages(pages).saved);

    PtyTerminal terminal({ZEFR_BINARY}, dir.path(), SimulatedEncoder());
    ASSERT_TRUE(terminal.WaitUntil([&] { return ShowsTheMainScreen(terminal); }));
    const std::size_t mark = terminal.output().size();
    terminal.Send(kCtrlJ);
    ASSERT_TRUE(UploadEnds(terminal, mark)) << terminal.output().substr(mark);
    terminal.Send(kEsc);
    ASSERT_EQ(terminal.WaitExit(), 0);

    vornik::LoaderConfig config;
    ASSERT_FALSE(vornik::read_config("vornik.dat", true, config));
    StationPage carried = page;
    if (c.rt_or_ps != nullptr) (carried.*c.rt_or_ps)[c.at] = ' ';
    if (c.ps != nullptr) (carried.*c.ps)[c.at] = ' ';
    EXPECT_EQ(config.ct_mode, 0);
    EXPECT_EQ(config.port, 0x378);
    EXPECT_TRUE(
        std::equal(config.ps_text.begin(), config.ps_text.end(), carried.PS0.bytes.begin()));
    EXPECT_TRUE(std::equal(config.rt_text.begin(), config.rt_text.end(), carried.RT.bytes.begin()));
    EXPECT_EQ(vornik::cells_value(config.pi_bits), 0xC0DEu);
    EXPECT_EQ(vornik::cells_value(config.pty_bits), 2u);  // PTY key C is programme type 2
    EXPECT_EQ(config.ms, 1);
    EXPECT_EQ(config.tp, 1);
    EXPECT_EQ(config.ta, 0);
    EXPECT_EQ(vornik::cells_value(config.di_bits), 1u);
    EXPECT_EQ(vornik::cells_value(config.af_words[0]), (224u + 2) * 256 + 1);
    EXPECT_EQ(vornik::cells_value(config.af_words[1]), 204u * 256 + 205);
    // What the loader sent: PI C0DE in block 1 of the first group.
    EXPECT_EQ(SplitLines(ReadBytes("vornik.out"))[0], "1100000011011110");

    PageSet saved;
    ASSERT_TRUE(LoadPages(saved));
    EXPECT_EQ(saved.Page(1), page);  // the store keeps the byte
  }
#endif
}

}  // namespace
}  // namespace zefr
