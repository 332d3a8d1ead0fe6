// The built zefr in a real pseudo-terminal: the store file and the terminal
// as an operator meets them, two editors, failed saves, damaged stores,
// links, small windows and terminals that cannot carry the editor.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/whole_file.h"
#include "default_pages.h"
#include "farewell.h"
#include "pages/store.h"
#include "pty_terminal.h"
#include "scratch_dir.h"
#include "xterm_keys.h"
#include "zefr_waits.h"

namespace zefr {
namespace {

namespace fs = std::filesystem;

using namespace xterm;

// Byte offsets into the store file. The six characters of "Stereo" or "Mono  " that F2 switches
// begin at 71 + 4 = 75, and the digit that F5 switches is at 71 + 17 = 88.
constexpr std::size_t kPackedAt = 71, kDI = 4, kTP = 17;
constexpr char kMainHelp[] = "Esc - Save & Quit   Ctrl+Enter - Save & Upload";
constexpr char kNotSaved[] = "The pages could not be saved: ";

std::string DefaultStore() { return StoreFileBytes(DefaultPages()); }

// The names in `folder`, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives no fixed order, and the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

class StoreTerminal : public ::testing::Test {
 protected:
  // emplace destroys the previous terminal before it starts the new one, so a test can start zefr
  // several times in the same folder.
  PtyTerminal& Start(const PtyOptions& options = {}) {
    terminal_.emplace(std::vector<std::string>{ZEFR_BINARY}, dir_.path(), options);
    return *terminal_;
  }
  // Waits for the frame's lower right corner and the help line as well, so a half-drawn screen
  // does not pass. The 46 is the length of kMainHelp and has to change with it.
  bool ShowsMainScreen() {
    return terminal_->WaitUntil([&] {
      return ShowsTheMainScreen(*terminal_) && terminal_->Text(23, 75, 1) == "╝" &&
             terminal_->Text(22, 17, 46) == kMainHelp;
    });
  }
  // The byte length of `text` serves as its width in columns, so this is for ASCII text only.
  bool Shows(int row, int column, const std::string& text) {
    return terminal_->WaitUntil(
        [&] { return terminal_->Text(row, column, static_cast<int>(text.size())) == text; });
  }
  // Searches the raw output since the start, not the screen, and so finds messages wherever they
  // ended up. Text that the editor draws in pieces, with control sequences in between, would not
  // match.
  bool Contains(const std::string& text) {
    return terminal_->WaitUntil(
        [&] { return terminal_->output().find(text) != std::string::npos; });
  }
  std::string StoreFile() { return ReadBytes(dir_.path() / "zefr.dat"); }
  fs::path Folder() { return fs::canonical(dir_.path()); }

  // Declared before terminal_, so that the terminal is destroyed first and the folder outlives it.
  ScratchDir dir_;
  std::optional<PtyTerminal> terminal_;
};

TEST_F(StoreTerminal, ASecondEditorInTheFolderIsRefused) {
  Start();
  ASSERT_TRUE(ShowsMainScreen());
  terminal_->Send(kF5);
  ASSERT_TRUE(Shows(6, 50, "0"));
  // Taken while the first editor has a changed page open, to show that the refused one writes
  // nothing to the store.
  const std::string before = StoreFile();
  {
    PtyTerminal second({ZEFR_BINARY}, dir_.path());
    EXPECT_EQ(second.WaitExit(), 1);
    // One line, and nothing else sent to its terminal.
    EXPECT_EQ(second.output(), "zefr: the station folder " + Folder().string() +
                                   " is in use by another zefr (process " +
                                   std::to_string(terminal_->pid()) + ")\r\n");
  }
  EXPECT_EQ(StoreFile(), before);
  // The first one goes on as before, and lets the folder go when it ends.
  terminal_->Send(kF5);
  ASSERT_TRUE(Shows(6, 50, "1"));
  terminal_->Send(kEsc);
  ASSERT_EQ(terminal_->WaitExit(), 0);
  // The lock file is gone as well; the start that follows shows that the folder can be taken
  // again.
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"zefr.dat"});
  Start();
  ASSERT_TRUE(ShowsMainScreen());
  terminal_->Send(kEsc);
  EXPECT_EQ(terminal_->WaitExit(), 0);
}

// What stands in the way of the save at quit, as root too, and how it is
// cleared again.
struct SaveBlock {
  const char* what;
  // Both functions take the editor's process id because the name of its new file contains it. They
  // use relative paths and so work in the test's current folder, the scratch folder.
  std::function<std::string(pid_t)> block;  // the reason the editor gives
  std::function<void(pid_t)> unblock;
};

std::string OwnNewFile(pid_t pid) { return station::TemporaryName("zefr.dat", pid); }

const SaveBlock kSaveBlocks[] = {
    {"write-protected zefr.dat",
     [](pid_t) {
       // The owner keeps the right to read, so the tests can still compare the file's contents
       // while the save is blocked.
       fs::permissions("zefr.dat", fs::perms::owner_read | fs::perms::group_read);
       return std::string("zefr.dat: Permission denied");
     },
     [](pid_t) { fs::permissions("zefr.dat", fs::perms::owner_read | fs::perms::owner_write); }},
    {"a directory in place of the editor's own new file",
     [](pid_t pid) {
       // The directory takes the exact name the editor will create its new file under, so the
       // creation fails while zefr.dat itself stays writable.
       fs::create_directory(OwnNewFile(pid));
       return OwnNewFile(pid) + ": File exists";
     },
     [](pid_t pid) { fs::remove(OwnNewFile(pid)); }},
};

TEST_F(StoreTerminal, AFailedSaveAtQuitKeepsTheEditorOpenAndSaysWhy) {
  for (const SaveBlock& c : kSaveBlocks) {
    WriteBytes(dir_.path() / "zefr.dat", DefaultStore());
    Start();
    ASSERT_TRUE(ShowsMainScreen()) << c.what;
    // Blocked only after the start: the process id is not known earlier, and the editor has to
    // load the pages normally first.
    const std::string reason = c.block(terminal_->pid());
    terminal_->Send(kF2);
    ASSERT_TRUE(Shows(6, 18, "Stereo")) << c.what;
    terminal_->Send(kEsc);
    const std::string notice = kNotSaved + reason;
    // The notice is padded to all 80 columns, so leftovers of an earlier text in the row would
    // fail. For the write-protected file it is 30 + 27 = 57 characters, followed by 23 blanks.
    ASSERT_TRUE(Shows(24, 1, notice + std::string(80 - notice.size(), ' ')))
        << c.what << ": " << terminal_->Row(24);
    for (int column : {1, 40, 80}) {
      EXPECT_EQ(terminal_->Cell(24, column).PcForeground(), 15) << c.what;
      EXPECT_EQ(terminal_->Cell(24, column).PcBackground(), 4) << c.what;
    }
    ASSERT_TRUE(Shows(22, 10, "Esc - Quit without saving   Any other key - Back to the page"))
        << c.what << ": " << terminal_->Row(22);
    EXPECT_EQ(StoreFile(), DefaultStore()) << c.what;
    // Any other key: back to the page, as it was.
    terminal_->Send("x");
    ASSERT_TRUE(ShowsMainScreen()) << c.what;
    ASSERT_TRUE(Shows(24, 1, std::string(80, ' '))) << c.what;
    EXPECT_EQ(terminal_->Text(6, 18, 6), "Stereo") << c.what;
    // Once the way is clear, Esc saves and quits as always.
    c.unblock(terminal_->pid());
    terminal_->Send(kEsc);
    ASSERT_EQ(terminal_->WaitExit(), 0) << c.what;
    EXPECT_EQ(terminal_->Text(2, 1, 51), FarewellText()) << c.what;
    // The F2 change made before the failed save is in the file, so neither the failure nor the key
    // that went back lost it.
    EXPECT_EQ(StoreFile().substr(kPackedAt + kDI, 6), "Stereo") << c.what;
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"zefr.dat"}) << c.what;
  }
}

TEST_F(StoreTerminal, EscAgainQuitsWithoutSavingAndSaysSo) {
  WriteBytes(dir_.path() / "zefr.dat", DefaultStore());
  Start();
  ASSERT_TRUE(ShowsMainScreen());
  const std::string reason = kSaveBlocks[0].block(terminal_->pid());
  terminal_->Send(kF2);
  ASSERT_TRUE(Shows(6, 18, "Stereo"));
  terminal_->Send(kEsc);
  ASSERT_TRUE(Shows(24, 1, kNotSaved + reason));
  // The first Esc tried to save and failed; this one answers the question on the screen. The exit
  // status is 1 although the operator chose to quit, since changes were lost.
  terminal_->Send(kEsc);
  EXPECT_EQ(terminal_->WaitExit(), 1);
  EXPECT_TRUE(Contains("zefr: quit without saving the pages: " + reason + "\r\n\r\n" +
                       FarewellText() + "\r\n"));
  EXPECT_EQ(StoreFile(), DefaultStore());
}

TEST_F(StoreTerminal, ASignalWithAFailedSaveGivesTheReasonAndStatus1) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    WriteBytes(dir_.path() / "zefr.dat", DefaultStore());
    Start();
    ASSERT_TRUE(ShowsMainScreen());
    const std::string reason = kSaveBlocks[0].block(terminal_->pid());
    terminal_->Send(kF5);
    ASSERT_TRUE(Shows(6, 50, "0"));
    // There is nobody to answer the question after a signal, so the editor must end at once and
    // put the reason in its last message.
    terminal_->Signal(signal_number);
    EXPECT_EQ(terminal_->WaitExit(), 1) << signal_number;
    EXPECT_TRUE(Contains(std::string("zefr: ended by ") +
                         (signal_number == SIGTERM ? "SIGTERM" : "SIGHUP") +
                         "; the pages could not be saved: " + reason + "\r\n"))
        << terminal_->output();
    EXPECT_EQ(StoreFile(), DefaultStore());
    // The next round writes zefr.dat afresh, which the write protection would prevent for anyone
    // but root.
    kSaveBlocks[0].unblock(terminal_->pid());
  }
}

TEST_F(StoreTerminal, AnExistingBackupSurvivesASecondRecovery) {
  WriteBytes(dir_.path() / "zefr.dat.bak", DefaultStore());
  // Each round finds the backup names of the earlier ones taken: "damaged once" goes to .bak.1
  // because .bak exists, and "damaged twice" to .bak.2. Esc then saves the default pages as the
  // new store.
  for (const char* damaged : {"damaged once", "damaged twice"}) {
    WriteBytes(dir_.path() / "zefr.dat", damaged);
    Start();
    ASSERT_TRUE(ShowsMainScreen()) << damaged;
    terminal_->Send(kEsc);
    ASSERT_EQ(terminal_->WaitExit(), 0) << damaged;
  }
  EXPECT_EQ(ReadBytes(dir_.path() / "zefr.dat.bak"), DefaultStore());
  EXPECT_EQ(ReadBytes(dir_.path() / "zefr.dat.bak.1"), "damaged once");
  EXPECT_EQ(ReadBytes(dir_.path() / "zefr.dat.bak.2"), "damaged twice");
  EXPECT_EQ(StoreFile(), DefaultStore());
}

TEST_F(StoreTerminal, AStoreItMayNotReadIsLeftAlone) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root reads a file of mode 000; StoreOnDisk."
                    "AStoreThatMayNotBeReadIsLeftAloneAndEndsTheStart gives the open that error";
  }
  WriteBytes(dir_.path() / "zefr.dat", DefaultStore());
  fs::permissions(dir_.path() / "zefr.dat", fs::perms::none);
  Start();
  EXPECT_EQ(terminal_->WaitExit(), 1);
  EXPECT_TRUE(Contains("zefr: cannot read the station pages: zefr.dat: Permission denied"));
  // A store that cannot be read is not treated as a damaged one: its mode stays, no backup appears
  // beside it and no default pages replace it.
  EXPECT_EQ(fs::status(dir_.path() / "zefr.dat").permissions(), fs::perms::none);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"zefr.dat"});
}

TEST_F(StoreTerminal, ASymlinkedStoreIsSavedThroughTheLink) {
  const fs::path shared = dir_.path() / "shared";
  fs::create_directory(shared);
  WriteBytes(shared / "pages.dat", DefaultStore());
  fs::create_symlink("shared/pages.dat", dir_.path() / "zefr.dat");
  Start();
  ASSERT_TRUE(ShowsMainScreen());
  terminal_->Send(kF2);
  ASSERT_TRUE(Shows(6, 18, "Stereo"));
  terminal_->Send(kEsc);
  ASSERT_EQ(terminal_->WaitExit(), 0);
  // Renaming a new file onto zefr.dat would replace the link itself and leave shared/pages.dat
  // with the old pages, so both the link and its target are checked.
  ASSERT_TRUE(fs::is_symlink(dir_.path() / "zefr.dat"));
  EXPECT_EQ(fs::read_symlink(dir_.path() / "zefr.dat"), "shared/pages.dat");
  EXPECT_EQ(ReadBytes(shared / "pages.dat").substr(kPackedAt + kDI, 6), "Stereo");
  EXPECT_EQ(Names(shared), std::vector<std::string>{"pages.dat"});
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"shared", "zefr.dat"}));
}

TEST_F(StoreTerminal, StaleNewFilesOfAKilledEditorGoAtTheStart) {
  WriteBytes(dir_.path() / "zefr.dat", DefaultStore());
  WriteBytes(dir_.path() / "zefr.dat.new.4000001", "half a save");
  // A fifo under the other leftover name: it has to be removed without being opened, since an open
  // could wait for a partner.
  ASSERT_EQ(::mkfifo((dir_.path() / "zefr.dat.new").c_str(), 0600), 0);
  Start();
  ASSERT_TRUE(ShowsMainScreen());
  // While it runs, only its lock file lies beside the store.
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"zefr.dat", "zefr.dat.lock"}));
  EXPECT_EQ(ReadBytes(dir_.path() / "zefr.dat.lock"), std::to_string(terminal_->pid()) + "\n");
  terminal_->Send(kEsc);
  ASSERT_EQ(terminal_->WaitExit(), 0);
  EXPECT_EQ(StoreFile(), DefaultStore());
}

TEST_F(StoreTerminal, KeysDoNothingWhileTheWindowIsTooSmall) {
  Start(WindowOf(20, 70));
  ASSERT_TRUE(terminal_->WaitUntil([&] { return AsksForALargerWindow(*terminal_); }));
  // Toggles, an editor, a page change, an upload and the quit: none acts.
  for (const char* key : {kF2, kF5, kPgUp, kCtrlJ, kF9, "abc", kEnter, kEsc}) {
    terminal_->Send(key);
  }
  // Still too small: the line is drawn anew, and the keys sent before have
  // all been read behind it by the time the window grows.
  const std::size_t mark = terminal_->output().size();
  terminal_->Resize(20, 75);
  ASSERT_TRUE(terminal_->WaitUntil(
      [&] { return terminal_->output().size() > mark && AsksForALargerWindow(*terminal_); }));
  terminal_->Resize(24, 80);
  ASSERT_TRUE(ShowsMainScreen()) << terminal_->Row(1);
  // Each value belongs to one of the ignored keys: Mono to F2, the 1 in row 6 to F5, the 1 in row
  // 18 to the page keys and "ZEFR" to the typing. An upload would have left a vornik.dat.
  EXPECT_EQ(terminal_->Text(6, 18, 6), "Mono  ");
  EXPECT_EQ(terminal_->Text(6, 50, 1), "1");
  EXPECT_EQ(terminal_->Text(18, 60, 1), "1");
  EXPECT_EQ(terminal_->Text(14, 8, 4), "ZEFR");
  EXPECT_FALSE(fs::exists(dir_.path() / "vornik.dat"));
  // The page is back as it was, and keys act again.
  terminal_->Send(kF5);
  ASSERT_TRUE(Shows(6, 50, "0"));
  terminal_->Send(kEsc);
  ASSERT_EQ(terminal_->WaitExit(), 0);
  EXPECT_EQ(StoreFile().substr(kPackedAt + kDI, 6), "Mono  ");
  EXPECT_EQ(StoreFile()[kPackedAt + kTP], '0');
}

TEST_F(StoreTerminal, APageLeftForASmallWindowComesBackUnchanged) {
  Start();
  ASSERT_TRUE(ShowsMainScreen());
  terminal_->Send(kF2);
  ASSERT_TRUE(Shows(6, 18, "Stereo"));
  terminal_->Resize(20, 80);
  ASSERT_TRUE(terminal_->WaitUntil([&] { return AsksForALargerWindow(*terminal_); }));
  // Had these been acted on, F2 would have changed Stereo again, PgDn the page number, and Esc
  // would have ended the editor before the checks below.
  for (const char* key : {kF2, kPgDn, kEsc}) terminal_->Send(key);
  const std::size_t mark = terminal_->output().size();
  // 21 rows are still too few, so the new output shows the keys were read while the page was
  // hidden.
  terminal_->Resize(21, 80);
  ASSERT_TRUE(terminal_->WaitUntil([&] { return terminal_->output().size() > mark; }));
  terminal_->Resize(25, 80);
  ASSERT_TRUE(ShowsMainScreen());
  EXPECT_EQ(terminal_->Text(6, 18, 6), "Stereo");
  EXPECT_EQ(terminal_->Text(18, 60, 1), "1");
  terminal_->Send(kEsc);
  ASSERT_EQ(terminal_->WaitExit(), 0);
}

TEST(ZefrTerminalType, TerminalsThatCannotCarryTheEditorAreRefusedUntouched) {
  struct Case {
    const char* term;
    const char* message;
  };
  const Case cases[] = {
      {"dumb",
       "the terminal type \"dumb\" (TERM) cannot place the cursor; the station editor needs a "
       "full-screen terminal"},
      {"no-such-terminal",
       "the terminal type \"no-such-terminal\" (TERM) has no description the station editor can "
       "use"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    PtyOptions options;
    options.term = c.term;
    PtyTerminal terminal({ZEFR_BINARY}, dir.path(), options);
    EXPECT_EQ(terminal.WaitExit(), 1) << c.term;
    // One line and no control sequence, and no file made.
    EXPECT_EQ(terminal.output(), std::string("zefr: ") + c.message + "\r\n") << c.term;
    // No store and no lock file either, so the terminal is refused before anything is written. A
    // folder for each case keeps one from hiding what another left.
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.term;
  }
}

}  // namespace
}  // namespace zefr
