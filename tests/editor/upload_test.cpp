#include "upload.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "screen/memory_screen.h"
#include "store.h"

namespace zefr {
namespace {

namespace fs = std::filesystem;

StationPage SamplePage() {
  StationPage page;
  page.PI.Assign("1A2F");
  page.DI.Assign("Mono  ");
  page.MS.Assign("Music ");
  page.PTY.Assign("A");
  page.TP.Assign("1");
  page.TA.Assign("0");
  page.PS0.Assign("FM RADIO");
  page.PS1.Assign("Traffic");
  page.RT.Assign("Radiotext");
  page.CT.Assign("0");
  return page;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kRt = "Radiotext" + std::string(55, ' ');

struct Case {
  const char* what;
  std::function<void(StationPage&)> change;
  char ct_mode_digit;
  std::vector<std::string> lines;
};

// Lines: header, printer, port, PS, RT, PI, PTY, M/S, TP, TA, A/B, DI, AF count, AF codes.
const std::vector<Case> kCases = {
    {"sample page, plain upload",
     [](StationPage&) {},
     '0',
     {"ZEFR 1.0 ----CT0", "0", "0000001101111000", "FM RADIO", kRt, "0001101000101111", "00000",
      "1", "1", "0", "0", "0000", "0"}},
    {"clock-time upload",
     [](StationPage&) {},
     '1',
     {"ZEFR 1.0 ----CT1", "0", "0000001101111000", "FM RADIO", kRt, "0001101000101111", "00000",
      "1", "1", "0", "0", "0000", "0"}},
    {"TA 1 sends PS1 with its trailing space",
     [](StationPage& p) { p.TA.Assign("1"); },
     '0',
     {"ZEFR 1.0 ----CT0", "0", "0000001101111000", "Traffic ", kRt, "0001101000101111", "00000",
      "1", "1", "1", "0", "0000", "0"}},
    {"TA 0 sends PS0 with its trailing spaces",
     [](StationPage& p) { p.PS0.Assign("FM"); },
     '0',
     {"ZEFR 1.0 ----CT0", "0", "0000001101111000", "FM      ", kRt, "0001101000101111", "00000",
      "1", "1", "0", "0", "0000", "0"}},
    {"PI FFFF, PTY B, Speech, Stereo, TP 0",
     [](StationPage& p) {
       p.PI.Assign("FFFF");
       p.PTY.Assign("B");
       p.MS.Assign("Speech");
       p.DI.Assign("Stereo");
       p.TP.Assign("0");
     },
     '0',
     {"ZEFR 1.0 ----CT0", "0", "0000001101111000", "FM RADIO", kRt, "1111111111111111", "00001",
      "0", "0", "0", "0", "0001", "0"}},
    {"PTY Q",
     [](StationPage& p) { p.PTY.Assign("Q"); },
     '0',
     {"ZEFR 1.0 ----CT0", "0", "0000001101111000", "FM RADIO", kRt, "0001101000101111", "11111",
      "1", "1", "0", "0", "0000", "0"}},
    {"M/S and DI compared with their spaces",
     [](StationPage& p) {
       p.MS.Assign("Music");  // filled up with a space: still "Music "
       p.DI.Assign("Stereo ");
     },
     '0',
     {"ZEFR 1.0 ----CT0", "0", "0000001101111000", "FM RADIO", kRt, "0001101000101111", "00000",
      "1", "1", "0", "0", "0001", "0"}},
    {"AF 1, 204",
     [](StationPage& p) {
       p.AF = {1, 204};
     },
     '0',
     {"ZEFR 1.0 ----CT0", "0", "0000001101111000", "FM RADIO", kRt, "0001101000101111", "00000",
      "1", "1", "0", "0", "0000", "2", "00000001", "11001100"}},
    {"AF 5, 0, 7, 9 counts 1",
     [](StationPage& p) {
       p.AF = {5, 0, 7, 9};
     },
     '0',
     {"ZEFR 1.0 ----CT0", "0", "0000001101111000", "FM RADIO", kRt, "0001101000101111", "00000",
      "1", "1", "0", "0", "0000", "1", "00000101"}},
    {"all seven AF",
     [](StationPage& p) { p.AF = {1, 2, 100, 128, 170, 203, 204}; },
     '1',
     {"ZEFR 1.0 ----CT1",
      "0",
      "0000001101111000",
      "FM RADIO",
      kRt,
      "0001101000101111",
      "00000",
      "1",
      "1",
      "0",
      "0",
      "0000",
      "7",
      "00000001",
      "00000010",
      "01100100",
      "10000000",
      "10101010",
      "11001011",
      "11001100"}},
    {"characters without a table entry give zeros",
     [](StationPage& p) {
       p.PI.Assign("1a?F");
       p.PTY.Assign("Z");
     },
     '0',
     {"ZEFR 1.0 ----CT0", "0", "0000001101111000", "FM RADIO", kRt, "0001000000001111", "00000",
      "1", "1", "0", "0", "0000", "0"}},
};

TEST(ConfigurationText, PageToLines) {
  for (const Case& c : kCases) {
    StationPage page = SamplePage();
    c.change(page);
    EXPECT_EQ(ConfigurationText(page, c.ct_mode_digit), Lines(c.lines)) << c.what;
  }
}

TEST(ConfigurationText, LengthGrowsByTenPerFrequency) {
  StationPage page = SamplePage();
  EXPECT_EQ(ConfigurationText(page, '0').size(), 161u);
  page.AF = {1, 204};
  EXPECT_EQ(ConfigurationText(page, '0').size(), 181u);
  page.AF = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(ConfigurationText(page, '0').size(), 231u);
}

TEST(ConfigurationText, TextFieldsAreCopiedByteForByte) {
  StationPage page = SamplePage();
  page.PS0.Assign("\x82\xff\x80 A   ");
  page.RT[63] = 0xE9;
  std::string text = ConfigurationText(page, '0');
  EXPECT_EQ(text.substr(39, 10), "\x82\xff\x80 A   \r\n");
  EXPECT_EQ(static_cast<unsigned char>(text[49 + 63]), 0xE9);
}

TEST(WriteConfigurationFile, WritesTheExpectedBytes) {
  ScratchDir scratch;
  for (const Case& c : kCases) {
    StationPage page = SamplePage();
    c.change(page);
    EXPECT_TRUE(WriteConfigurationFile(page, c.ct_mode_digit)) << c.what;
    EXPECT_EQ(ReadBytes("vornik.dat"), Lines(c.lines)) << c.what;
  }
}

TEST(WriteConfigurationFile, ReplacesALongerOldFile) {
  ScratchDir scratch;
  WriteBytes("vornik.dat", std::string(1000, 'x'));
  ASSERT_TRUE(WriteConfigurationFile(SamplePage(), '0'));
  EXPECT_EQ(ReadBytes("vornik.dat").size(), 161u);
}

TEST(WriteConfigurationFile, ReplacesTheFileNotTheTargetOfALink) {
  ScratchDir scratch;
  WriteBytes("other.txt", "keep");
  fs::create_symlink("other.txt", "vornik.dat");
  ASSERT_TRUE(WriteConfigurationFile(SamplePage(), '0'));
  EXPECT_FALSE(fs::is_symlink("vornik.dat"));
  EXPECT_EQ(ReadBytes("other.txt"), "keep");
  EXPECT_EQ(ReadBytes("vornik.dat").size(), 161u);
}

TEST(WriteConfigurationFile, AFailedRemovalDropsTheRest) {
  ScratchDir scratch;
  fs::create_directories("vornik.dat/inside");
  EXPECT_FALSE(WriteConfigurationFile(SamplePage(), '0'));
  EXPECT_TRUE(fs::is_directory("vornik.dat/inside"));
}

TEST(LoaderPath, IsVornikBesideTheRunningProgram) {
  fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(LoaderPath(), self.parent_path() / "vornik");
}

TEST(RunLoader, RunsTheProgramWithOneArgumentInTheCurrentDirectory) {
  ScratchDir scratch;
  WriteScript("fake-loader", "printf '%s|' \"$#\" \"$@\" \"$(pwd)\" > ran.txt");
  MemoryScreen screen;
  RunLoader(screen, scratch.path() / "fake-loader");
  EXPECT_EQ(ReadBytes("ran.txt"), "1|vornik.dat|" + fs::current_path().string() + "|");
  EXPECT_EQ(screen.suspends(), 1);
  EXPECT_EQ(screen.resumes(), 1);
}

TEST(RunLoader, AMissingProgramGoesUnnoticed) {
  ScratchDir scratch;
  MemoryScreen screen;
  RunLoader(screen, scratch.path() / "no-such-loader");
  RunLoader(screen, {});  // no loader found beside the program
  EXPECT_EQ(screen.suspends(), 2);
  EXPECT_EQ(screen.resumes(), 2);
}

TEST(RunLoader, CtrlCWhileTheLoaderRunsEndsOnlyTheLoader) {
  ScratchDir scratch;
  WriteScript("fake-loader", "kill -INT $PPID; echo still here > ran.txt");
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  MemoryScreen screen;
  RunLoader(screen, scratch.path() / "fake-loader");
  EXPECT_EQ(ReadBytes("ran.txt"), "still here\n");
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(RunLoader, AnEndingSignalEndsTheLoaderFirstThenTheEditor) {
  // SIGTERM for the editor while the loader runs goes on to the loader; the
  // editor waits for its end and then ends by that signal, so no loader is
  // left running on a terminal that the shell has taken back.
  ScratchDir scratch;
  WriteScript("fake-loader",
              "trap 'echo got TERM > got.txt; kill $!; exit 0' TERM\n"
              "sleep 20 & kill -TERM $PPID; wait");
  MemoryScreen screen;
  int ended_by = 0;
  try {
    RunLoader(screen, scratch.path() / "fake-loader");
  } catch (const TerminalEnding& ending) {
    ended_by = ending.signal;
  }
  EXPECT_EQ(ended_by, SIGTERM);
  EXPECT_EQ(ReadBytes("got.txt"), "got TERM\n");
  EXPECT_EQ(screen.resumes(), 1);
  sigset_t blocked, pending;
  pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
  sigpending(&pending);
  for (int signal_number : {SIGTERM, SIGHUP, SIGCHLD}) {
    EXPECT_EQ(sigismember(&blocked, signal_number), 0) << signal_number;
    EXPECT_EQ(sigismember(&pending, signal_number), 0) << signal_number;
  }
}

PageSet TwoPages() {
  PageSet pages;
  SetDefaultPages(pages);
  pages.Page(2) = SamplePage();
  pages.current = 2;
  return pages;
}

// The stand-in loader keeps what it found when it ran.
void WriteRecordingLoader() {
  WriteScript("fake-loader",
              "cp vornik.dat seen-vornik.dat; cp zefr.dat seen-zefr.dat; echo $1 > ran.txt");
}

TEST(UploadCurrentPage, SavesWritesRunsTheLoaderAndClears) {
  ScratchDir scratch;
  WriteRecordingLoader();
  const PageSet pages = TwoPages();
  MemoryScreen screen;
  screen.SetColor(15, 1);
  screen.Write("main screen");
  UploadCurrentPage(screen, pages, '1', scratch.path() / "fake-loader");

  EXPECT_EQ(ReadBytes("seen-zefr.dat"), StoreFileBytes(pages));
  EXPECT_EQ(ReadBytes("seen-vornik.dat"), ConfigurationText(SamplePage(), '1'));
  EXPECT_EQ(ReadBytes("ran.txt"), "vornik.dat\n");
  EXPECT_EQ(ReadBytes("vornik.dat"), ConfigurationText(SamplePage(), '1'));  // left on disk
  EXPECT_EQ(screen.suspends(), 1);
  EXPECT_EQ(screen.resumes(), 1);
  for (int row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(screen.Row(row), std::string(kScreenColumns, ' '));
    EXPECT_EQ(screen.At(row, 1).foreground, 7);
    EXPECT_EQ(screen.At(row, 80).background, 0);
  }
}

TEST(UploadCurrentPage, AFailedSaveStillWritesTheFileAndRunsTheLoader) {
  ScratchDir scratch;
  WriteRecordingLoader();
  fs::create_directories("zefr.dat/inside");
  MemoryScreen screen;
  UploadCurrentPage(screen, TwoPages(), '0', scratch.path() / "fake-loader");
  EXPECT_TRUE(fs::is_directory("zefr.dat/inside"));
  EXPECT_EQ(ReadBytes("seen-vornik.dat"), ConfigurationText(SamplePage(), '0'));
  EXPECT_EQ(ReadBytes("ran.txt"), "vornik.dat\n");
}

TEST(UploadCurrentPage, AFailedConfigurationFileStillRunsTheLoader) {
  ScratchDir scratch;
  WriteScript("fake-loader", "echo $1 > ran.txt");
  fs::create_directories("vornik.dat/inside");
  const PageSet pages = TwoPages();
  MemoryScreen screen;
  UploadCurrentPage(screen, pages, '0', scratch.path() / "fake-loader");
  EXPECT_EQ(ReadBytes("zefr.dat"), StoreFileBytes(pages));
  EXPECT_EQ(ReadBytes("ran.txt"), "vornik.dat\n");
  EXPECT_EQ(screen.resumes(), 1);
}

}  // namespace
}  // namespace zefr
