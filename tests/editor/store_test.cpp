/*
 * Checks how the station pages become the bytes of zefr.dat, how a save replaces that file, and
 * what loading and recovery do when it is damaged, missing or closed to the reader. The first
 * tests work in memory on StoreFileBytes and SetDefaultPages; the rest use real files, links and
 * directories in a scratch folder. Varied() gives pages that differ from the defaults, so a test
 * can tell from the bytes which of the two sets a file holds. LoadPages answers true or false,
 * SavePages a result with a reason, and the recovery calls std::nullopt on success or a text that
 * says what failed.
 */
#include "pages/store.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/whole_file.h"
#include "default_pages.h"
#include "scratch_dir.h"

namespace zefr {
namespace {

namespace fs = std::filesystem;

// The name of this process's new file of a save.
const std::string kOwnTemporary = station::TemporaryName(kStoreFileName, ::getpid());

// Every field of every page different, AF zero bytes between codes.
PageSet Varied() {
  // Starting from the defaults means a field that gets no value below would still hold a valid
  // one.
  PageSet pages = DefaultPages();
  for (int p = 1; p <= kPageCount; ++p) {
    StationPage& page = pages.Page(p);
    // One character is enough for the page number because the file holds nine pages; page 3 gets
    // PI "1A23" and PTY "D".
    const char digit = static_cast<char>('0' + p);
    page.PI.Assign(std::string("1A2") + digit);
    page.DI.Assign(p % 2 ? "Stereo" : "Mono  ");
    page.MS.Assign(p % 3 ? "Speech" : "Music ");
    page.PTY.Assign(std::string(1, static_cast<char>('A' + p)));
    page.TP.Assign(p % 2 ? "0" : "1");
    page.TA.Assign(p % 2 ? "1" : "0");
    page.PS0.Assign(std::string("PS0 p") + digit);
    // Bytes above 0x7F must come back from the file unchanged, so both PS1 and RT carry some.
    page.PS1.Assign(std::string(" \x82\xE9 ") + digit);
    // 18 + 1 + 40 + 3 makes 62 characters, two short of the 64 of the field, so the padding at its
    // end is covered as well.
    page.RT.Assign(std::string("Radiotext of page ") + digit + std::string(40, '\xDB') + "end");
    // Zeros stand in front of and between codes, for page 1 as 1, 0, 204, 0, 0, 101, 0. A store
    // that closed the gaps or stopped at the first zero would fail the comparison after loading.
    page.AF = {static_cast<unsigned char>(p), 0, 204, 0, 0, static_cast<unsigned char>(100 + p), 0};
    page.CT.Assign(p % 2 ? "1" : "0");
  }
  // Neither the first page nor the value that the defaults set, so a page number lost on the way
  // to the file or back is noticed.
  pages.current = 7;
  return pages;
}

TEST(StoreDefaults, PageOneAndTheOthers) {
  // The set begins with other values in its fields; one that SetDefaultPages left alone would show
  // up in the comparisons.
  PageSet pages = Varied();
  SetDefaultPages(pages);
  EXPECT_EQ(pages.current, 1);
  const StationPage& first = pages.Page(1);
  EXPECT_EQ(first, PageOf({.PI = "FFFF",
                           .DI = "Mono",
                           .MS = "Music",
                           .PTY = "A",
                           .TP = "1",
                           .TA = "0",
                           .PS0 = "FM RADIO",
                           .PS1 = "Traffic",
                           .RT = kCreditLine,
                           .AF = {},
                           .CT = "0"}));
  // Pages 2 to 9 share the settings of page 1, but their two PS texts and the radiotext are blank.
  for (int p = 2; p <= kPageCount; ++p) {
    StationPage expected = first;
    expected.PS0.Assign("");
    expected.PS1.Assign("");
    expected.RT.Assign("");
    EXPECT_EQ(pages.Page(p), expected) << "page " << p;
  }
  // The credit line is the radiotext of page 1 and has to fit its 64 characters, or its end would
  // be lost.
  EXPECT_LE(kCreditLine.size(), 64u);
}

TEST(StoreFile, ExactBytesOfDefaults) {
  const std::string bytes = StoreFileBytes(DefaultPages());
  // 7 bytes of file header, one 64-byte header record and nine pages of 128 bytes: 7 + 64 + 1152 =
  // 1223.
  ASSERT_EQ(bytes.size(), 1223u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFD);
  // Both words are stored low byte first. The length counts what follows the seven header bytes:
  // 0x04C0 is 1216, and 1223 - 7 = 1216.
  EXPECT_EQ(bytes.substr(3, 4),
            std::string("\x40\x05\xC0\x04", 4));  // offset 0x0540, length 0x04C0
  // Header record at 7: page digit, title, spaces in bytes 28 to 63.
  EXPECT_EQ(bytes.substr(7, 64), "1        *** ZEFR 1.0 EU ***" + std::string(36, ' '));
  //                      0   4     10    16 19      27      35     42 43
  const std::string packed = "FFFFMono  Music A10FM RADIOTraffic " + std::string(7, '\0') + "0";
  // Pages 2 to 9 differ from page 1 only in the 16 spaces where the two PS texts stand; the seven
  // AF bytes are zeros, not spaces.
  const std::string blank =
      "FFFFMono  Music A10" + std::string(16, ' ') + std::string(7, '\0') + "0";
  for (int p = 1; p <= kPageCount; ++p) {
    // Page 1 starts at 71, after the 7 + 64 header bytes, and page 9 at 1095, so its two records
    // end exactly at 1223. The first record holds the 43 packed bytes and 21 spaces, the second
    // the radiotext.
    const std::size_t at = 71 + 128 * (p - 1);
    EXPECT_EQ(bytes.substr(at, 64), (p == 1 ? packed : blank) + std::string(21, ' ')) << p;
    EXPECT_EQ(bytes.substr(at + 64, 64), DefaultPages().Page(p).RT.view()) << p;
  }
}

// GoogleTest builds a new fixture for each TEST_F, so no test sees the files of another. The tests
// use names relative to the current directory, and dir_ lives as long as the test does.
class StoreOnDisk : public ::testing::Test {
 protected:
  ScratchDir dir_;
};

TEST_F(StoreOnDisk, SaveAndLoadGiveBackEveryField) {
  const PageSet saved = Varied();
  ASSERT_TRUE(SavePages(saved).saved);
  const std::string bytes = ReadBytes("zefr.dat");
  ASSERT_EQ(bytes.size(), 1223u);
  // The header record begins with the current page as a digit, here the 7 set in Varied().
  EXPECT_EQ(bytes[7], '7');
  for (int p = 1; p <= kPageCount; ++p) {
    // The packed fields fill bytes 0 to 42 of a page's first record, and bytes 43 to 63 must be
    // spaces whatever the page holds.
    EXPECT_EQ(bytes.substr(71 + 128 * (p - 1) + 43, 21), std::string(21, ' ')) << p;
  }
  EXPECT_FALSE(fs::exists("zefr.dat.new"));

  // A fresh set, so that what is compared below can only have come from the file.
  PageSet loaded;
  ASSERT_TRUE(LoadPages(loaded));
  EXPECT_EQ(loaded.current, 7);
  for (int p = 1; p <= kPageCount; ++p) EXPECT_EQ(loaded.Page(p), saved.Page(p)) << "page " << p;
}

TEST_F(StoreOnDisk, PageDigitOutsideOneToNineStartsOnPageOne) {
  struct Case {
    char digit;
    int current;
  };
  // The digits '0' and ':' are the direct neighbours of '1' and '9' in ASCII and so test both
  // edges of the range. A digit outside it costs only the page number: the load still succeeds and
  // page 3 is intact.
  for (Case c : {Case{'1', 1}, Case{'9', 9}, Case{'5', 5}, Case{'0', 1}, Case{':', 1}, Case{'A', 1},
                 Case{' ', 1}}) {
    std::string bytes = StoreFileBytes(Varied());
    bytes[7] = c.digit;
    WriteBytes("zefr.dat", bytes);
    PageSet loaded;
    ASSERT_TRUE(LoadPages(loaded)) << c.digit;
    EXPECT_EQ(loaded.current, c.current) << c.digit;
    EXPECT_EQ(loaded.Page(3), Varied().Page(3)) << c.digit;
  }
}

// A load needs all 1223 bytes and a length word of exactly 1216. The cases with a wrong length
// word keep the file long enough for what the word claims, so it is the word that is refused: 1217
// gets one more byte, which makes 7 + 1217 = 1224. The strings with zero bytes are built with a
// count because a plain literal would end at the first zero.
TEST_F(StoreOnDisk, FilesWithoutAWholeImageAreNotRead) {
  const std::string good = StoreFileBytes(Varied());
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 7)},
      {"one byte short", good.substr(0, 1222)},
      {"length word 1215", good.substr(0, 5) + std::string("\xBF\x04", 2) + good.substr(7)},
      {"length word 1217", good.substr(0, 5) + std::string("\xC1\x04", 2) + good.substr(7) + " "},
      {"length word 0", good.substr(0, 5) + std::string("\0\0", 2) + good.substr(7)},
  };
  for (const Case& c : cases) {
    WriteBytes("zefr.dat", c.bytes);
    // The set holds the defaults before each try, which lets the check below show that a refused
    // file has not changed page 1.
    PageSet pages = DefaultPages();
    EXPECT_FALSE(LoadPages(pages)) << c.what;
    EXPECT_EQ(pages.Page(1), DefaultPages().Page(1)) << c.what;
  }
  // The name must be free first: it is missing for the next load, and after that a directory can
  // take it.
  fs::remove("zefr.dat");
  PageSet pages = DefaultPages();
  EXPECT_FALSE(LoadPages(pages)) << "missing";
  fs::create_directory("zefr.dat");
  EXPECT_FALSE(LoadPages(pages)) << "directory";
  EXPECT_EQ(pages.current, 1);
}

TEST_F(StoreOnDisk, BytesAfterTheImageAreIgnored) {
  // The file has 1224 bytes while its length word still says 1216, so the load goes by the word
  // and not by the file size.
  WriteBytes("zefr.dat", StoreFileBytes(Varied()) + "\x1A");
  PageSet loaded;
  ASSERT_TRUE(LoadPages(loaded));
  EXPECT_EQ(loaded.Page(9), Varied().Page(9));
}

TEST_F(StoreOnDisk, WriteProtectedFileIsLeftAsItIs) {
  const std::string before = StoreFileBytes(DefaultPages());
  WriteBytes("zefr.dat", before);
  // Renaming a new file over an old one needs write permission for the folder, not for the old
  // file. The refusal therefore has to come from a look at the mode of zefr.dat itself.
  fs::permissions("zefr.dat", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_FALSE(SavePages(Varied()).saved);
  EXPECT_EQ(ReadBytes("zefr.dat"), before);
  EXPECT_FALSE(fs::exists("zefr.dat.new"));
}

TEST_F(StoreOnDisk, FailedWriteLeavesTheOldFile) {
  const std::string before = StoreFileBytes(DefaultPages());
  WriteBytes("zefr.dat", before);
  fs::create_directory(kOwnTemporary);  // the new file cannot be made
  EXPECT_FALSE(SavePages(Varied()).saved);
  // The old pages survive because the new content is written under another name first; a save that
  // fails at that step has not yet touched zefr.dat.
  EXPECT_EQ(ReadBytes("zefr.dat"), before);
}

TEST_F(StoreOnDisk, ALeftOverNewFileNeitherHoldsUpNorRedirectsTheSave) {
  // What lies under the name of the new file from elsewhere: the save must
  // not wait for a reader of a FIFO nor write through a link.
  const std::function<void()> left_overs[] = {
      [] { ASSERT_EQ(::mkfifo(kOwnTemporary.c_str(), 0600), 0); },
      [] { fs::create_symlink("elsewhere.txt", kOwnTemporary); },
      [] { fs::create_symlink("zefr.dat", kOwnTemporary); },
  };
  for (std::size_t i = 0; i < std::size(left_overs); ++i) {
    // Each round starts from the default pages again, so finding Varied() afterwards proves that
    // this round's save worked.
    WriteBytes("zefr.dat", StoreFileBytes(DefaultPages()));
    WriteBytes("elsewhere.txt", "keep");
    left_overs[i]();
    EXPECT_TRUE(SavePages(Varied()).saved) << i;
    // symlink_status looks at the name itself. With a plain status a link that had been renamed to
    // zefr.dat would pass for the regular file it points to.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("zefr.dat"))) << i;
    EXPECT_EQ(ReadBytes("zefr.dat"), StoreFileBytes(Varied())) << i;
    EXPECT_EQ(ReadBytes("elsewhere.txt"), "keep") << i;
    // Asked the same way, because fs::exists on the path follows a link and would call a dangling
    // one absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(kOwnTemporary))) << i;
  }
}

TEST_F(StoreOnDisk, SaveKeepsTheFileMode) {
  WriteBytes("zefr.dat", "old");
  // A save puts a new file in place of the old one, so the mode has to be carried over. Owner-only
  // access must not widen to what the umask would give a new file.
  fs::permissions("zefr.dat", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(SavePages(Varied()).saved);
  EXPECT_EQ(fs::status("zefr.dat").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StoreOnDisk, RecoveryMakesAndSavesDefaults) {
  PageSet pages = Varied();
  // There is no zefr.dat yet, so nothing needs keeping: recovery writes the defaults and makes no
  // backup.
  ASSERT_EQ(RecoverPages(pages), std::nullopt);
  EXPECT_EQ(pages.current, 1);
  EXPECT_EQ(pages.Page(1), DefaultPages().Page(1));
  EXPECT_EQ(ReadBytes("zefr.dat"), StoreFileBytes(DefaultPages()));
  EXPECT_FALSE(fs::exists("zefr.dat.bak"));
}

TEST_F(StoreOnDisk, RecoveryKeepsAnUnreadableFileAsBackup) {
  // 600 of the 1223 bytes end in the middle of a page. The load refuses them, and recovery must
  // keep exactly these bytes, since they may be the only copy of the operator's pages.
  const std::string broken = StoreFileBytes(Varied()).substr(0, 600);
  WriteBytes("zefr.dat", broken);
  PageSet pages;
  ASSERT_FALSE(LoadPages(pages));
  ASSERT_EQ(RecoverPages(pages), std::nullopt);
  EXPECT_EQ(ReadBytes("zefr.dat.bak"), broken);
  EXPECT_EQ(ReadBytes("zefr.dat"), StoreFileBytes(DefaultPages()));
}

TEST_F(StoreOnDisk, RecoveryThatCannotKeepTheOldFileFailsAndTouchesNothing) {
  // A store file whose name leaves no room for ".bak" (255 bytes at most):
  // no backup name can be made, as root too.
  const std::string longest(252, 's');
  WriteBytes(longest, "short");
  // The backup is named after the file the link leads to, not after zefr.dat: 252 + 4 characters
  // make 256, one too many.
  fs::create_symlink(longest, "zefr.dat");
  PageSet pages;
  const std::optional<std::string> failure = RecoverPages(pages);
  ASSERT_TRUE(failure.has_value());
  // Only the part up to the colon is compared; the reason that follows it is not fixed here.
  EXPECT_NE(failure->find("cannot keep damaged " + longest + " as " + longest + ".bak: "),
            std::string::npos)
      << *failure;
  // Recovery keeps the old file before it writes defaults, so a failure at the first step leaves
  // both the file and the link as they were.
  EXPECT_EQ(ReadBytes(longest), "short");
  EXPECT_TRUE(fs::is_symlink("zefr.dat"));
}

TEST_F(StoreOnDisk, RecoveryKeepsEveryBackupUnderTheFirstFreeNumber) {
  struct Case {
    std::vector<std::string> there;  // backups before the recovery
    std::string kept_as;
  };
  // The first free name is taken, not the one after the highest: with .bak and .bak.2 there, the
  // gap .bak.1 is filled, and with only .bak.1 there, plain .bak is used.
  const Case cases[] = {
      {{}, "zefr.dat.bak"},
      {{"zefr.dat.bak"}, "zefr.dat.bak.1"},
      {{"zefr.dat.bak", "zefr.dat.bak.1"}, "zefr.dat.bak.2"},
      {{"zefr.dat.bak", "zefr.dat.bak.2"}, "zefr.dat.bak.1"},
      {{"zefr.dat.bak.1"}, "zefr.dat.bak"},
  };
  for (const Case& c : cases) {
    // Clears the files of the round before, whose backups would otherwise count as taken names in
    // this one.
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) fs::remove(entry.path());
    // Each backup contains its own name, so one that was overwritten or swapped with another is
    // noticed.
    for (const std::string& backup : c.there) WriteBytes(backup, "good copy " + backup);
    WriteBytes("zefr.dat", "damaged");
    PageSet pages;
    ASSERT_EQ(RecoverPages(pages), std::nullopt) << c.kept_as;
    EXPECT_EQ(ReadBytes(c.kept_as), "damaged") << c.kept_as;
    for (const std::string& backup : c.there) {
      EXPECT_EQ(ReadBytes(backup), "good copy " + backup) << c.kept_as;
    }
    EXPECT_EQ(ReadBytes("zefr.dat"), StoreFileBytes(DefaultPages())) << c.kept_as;
  }
}

TEST_F(StoreOnDisk, ABackupInTheWayAsADirectoryIsKeptToo) {
  // A directory occupies the name just as a file does, so the damaged store moves on to .bak.1 and
  // the folder keeps its content.
  fs::create_directories("zefr.dat.bak/full");
  WriteBytes("zefr.dat", "short");
  PageSet pages;
  ASSERT_EQ(RecoverPages(pages), std::nullopt);
  EXPECT_EQ(ReadBytes("zefr.dat.bak.1"), "short");
  EXPECT_TRUE(fs::is_directory("zefr.dat.bak/full"));
}

// An open that fails as the system would, whoever runs the test (root reads
// a file of mode 000).
template <int kError>
int FailingOpen(const char*) {
  // The error number is a template argument, so each one yields an ordinary function that can be
  // passed as OpenForReading without carrying any state.
  errno = kError;
  return -1;
}

TEST_F(StoreOnDisk, AStoreThatMayNotBeReadIsLeftAloneAndEndsTheStart) {
  struct Case {
    OpenForReading open;
    const char* reason;
  };
  for (Case c : {Case{FailingOpen<EACCES>, "Permission denied"},
                 Case{FailingOpen<EPERM>, "Operation not permitted"}}) {
    // The file itself is whole and would load; only the open passed in fails. Missing permission
    // says nothing about the content, so the pages must be neither moved to a backup nor replaced
    // by defaults.
    WriteBytes("zefr.dat", StoreFileBytes(Varied()));
    PageSet pages = DefaultPages();
    const std::optional<std::string> failure = LoadOrRecoverPages(pages, c.open);
    EXPECT_EQ(failure, std::string("cannot read the station pages: zefr.dat: ") + c.reason +
                           "; the file is left as it is (give the editor read permission)");
    EXPECT_EQ(ReadBytes("zefr.dat"), StoreFileBytes(Varied())) << c.reason;
    EXPECT_FALSE(fs::exists("zefr.dat.bak")) << c.reason;
    EXPECT_EQ(pages.Page(1), DefaultPages().Page(1)) << c.reason;
  }
}

TEST_F(StoreOnDisk, AStoreThatCannotBeReadForAnotherReasonIsRecovered) {
  WriteBytes("zefr.dat", StoreFileBytes(Varied()));
  PageSet pages = Varied();
  // Unlike the two permission errors, EIO leads to recovery: the bytes go to the backup, defaults
  // take their place, and the start goes on without a failure text.
  EXPECT_EQ(LoadOrRecoverPages(pages, FailingOpen<EIO>), std::nullopt);
  EXPECT_EQ(ReadBytes("zefr.dat.bak"), StoreFileBytes(Varied()));
  EXPECT_EQ(ReadBytes("zefr.dat"), StoreFileBytes(DefaultPages()));
  EXPECT_EQ(pages.current, 1);
}

TEST_F(StoreOnDisk, SavesAndRecoveryGoThroughASymbolicLink) {
  // Where the link points, and where its file therefore lies.
  struct Case {
    const char* link;
    std::string file;
  };
  const std::string absolute = (fs::current_path() / "abs" / "pages.dat").string();
  // A relative link counts from the folder the link lies in. For the third case zefr.dat leads to
  // chain, chain to station/next, and that one's "pages.dat" therefore means station/pages.dat.
  const Case cases[] = {
      {"pages.dat", "pages.dat"},
      {"station/pages.dat", "station/pages.dat"},
      {"chain", "station/pages.dat"},  // chain -> station/next -> pages.dat
      {absolute.c_str(), absolute},
  };
  fs::create_directories("station");
  fs::create_directories("abs");
  fs::create_symlink("station/next", "chain");
  fs::create_symlink("pages.dat", "station/next");
  for (const Case& c : cases) {
    // Removes the link and not the file it points to; in the first round there is nothing to
    // remove.
    fs::remove("zefr.dat");
    fs::create_symlink(c.link, "zefr.dat");
    EXPECT_EQ(StoreFilePath(), c.file) << c.link;
    // Damaged content sends LoadOrRecoverPages into recovery, so the backup has to appear beside
    // the real file rather than beside the link.
    WriteBytes(c.file, "damaged");
    PageSet pages;
    ASSERT_EQ(LoadOrRecoverPages(pages), std::nullopt) << c.link;
    EXPECT_EQ(ReadBytes(c.file + ".bak"), "damaged") << c.link;
    ASSERT_TRUE(SavePages(Varied()).saved) << c.link;
    EXPECT_TRUE(fs::is_symlink("zefr.dat")) << c.link;
    EXPECT_EQ(fs::read_symlink("zefr.dat"), c.link);
    EXPECT_EQ(ReadBytes(c.file), StoreFileBytes(Varied())) << c.link;
    // "pages.dat" has no parent path, and an empty path cannot be listed, hence the "." below.
    const fs::path folder = fs::path(c.file).parent_path();
    for (const fs::directory_entry& entry :
         fs::directory_iterator(folder.empty() ? fs::path(".") : folder)) {
      EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos)
          << c.link << ": " << entry.path();
    }
    // The second and third cases share station/pages.dat. A backup left from one would push that
    // of the next to .bak.1 and fail its check.
    fs::remove(c.file + ".bak");
  }
}

// In a folder that others may write, a link of theirs anywhere in the chain would let them choose
// which file of the editor's user is replaced: it is not followed, and nothing is written.
TEST_F(StoreOnDisk, ALinkOfAnotherUserInTheChainIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user (nobody)";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  fs::create_directories("station");
  WriteBytes("station/pages.dat", "the operator's file");
  fs::create_symlink("pages.dat", "station/next");
  fs::create_symlink("station/next", "zefr.dat");
  // lchown changes the owner of the link itself, where chown would follow it to pages.dat. Only
  // the middle link of the chain belongs to nobody, so checking just the first link would not be
  // enough.
  ASSERT_EQ(::lchown("station/next", nobody->pw_uid, nobody->pw_gid), 0);
  std::string refusal;
  EXPECT_EQ(StoreFilePath(&refusal), std::nullopt);
  EXPECT_EQ(refusal,
            "zefr.dat leads to station/next, a symbolic link of nobody; only links of this user or "
            "root are followed");
  EXPECT_FALSE(SavePages(Varied()).saved);
  PageSet pages;
  // The reason from StoreFilePath is passed on in the message. Recovery is not tried, since its
  // backup and defaults would also be written through the chain.
  EXPECT_EQ(LoadOrRecoverPages(pages),
            "cannot read the station pages: " + refusal + "; it is left as it is");
  EXPECT_EQ(ReadBytes("station/pages.dat"), "the operator's file");
  EXPECT_FALSE(fs::exists("station/pages.dat.bak"));
}

TEST_F(StoreOnDisk, TheNewFileIsThisProcesssOwn) {
  // In the way of this process's name: a directory fails the save, naming it;
  // what an earlier process of the same number left goes.
  const std::string& own = kOwnTemporary;
  WriteBytes("zefr.dat", StoreFileBytes(DefaultPages()));
  fs::create_directory(own);
  const SaveResult failed = SavePages(Varied());
  EXPECT_FALSE(failed.saved);
  EXPECT_EQ(failed.reason, own + ": File exists");
  EXPECT_EQ(ReadBytes("zefr.dat"), StoreFileBytes(DefaultPages()));
  // The directory is empty and could be removed, but a save clears away only leftovers that are
  // not directories.
  EXPECT_TRUE(fs::is_directory(own));
  fs::remove(own);
  WriteBytes(own, "left by a killed editor");
  EXPECT_TRUE(SavePages(Varied()).saved);
  EXPECT_EQ(ReadBytes("zefr.dat"), StoreFileBytes(Varied()));
  EXPECT_FALSE(fs::exists(own));
}

// Numbers above every process number Linux gives (at most 2^22): processes that no longer run.
TEST_F(StoreOnDisk, StaleTemporariesGoAtStartAndNothingElse) {
  // A FIFO with no writer would block a plain open for reading, so the clean-up has to work
  // without opening what it finds.
  ASSERT_EQ(::mkfifo("zefr.dat.new.999999941", 0600), 0);
  WriteBytes("zefr.dat.new.999999907", "half a save");
  WriteBytes("zefr.dat.999999907.tmp", "half a save");
  WriteBytes("zefr.dat.new", "an earlier editor's half save");
  WriteBytes("zefr.rtab.new", "an earlier editor's half save");
  WriteBytes("vornik.dat.999999911.new", "an earlier editor's half save");
  WriteBytes("vornik.dat.999999911.tmp", "half a save");
  WriteBytes("elsewhere.txt", "keep");
  // The link goes but its target must stay, which the check of elsewhere.txt below confirms.
  fs::create_symlink("elsewhere.txt", "zefr.dat.new.999999912");
  fs::create_directory("zefr.dat.new.999999999");
  // These names come close to the pattern but have no process number after ".new.", or are the
  // store itself.
  for (const char* other : {"zefr.dat.new.x", "zefr.dat.newer", "zefr.dat.new.", "zefr.dat"}) {
    WriteBytes(other, "keep");
  }
  // The argument adds further base names; the leftovers of zefr.dat are removed without its being
  // listed.
  RemoveStaleTemporaries({"zefr.rtab", "vornik.dat"});
  for (const char* gone :
       {"zefr.dat.new.999999941", "zefr.dat.new.999999907", "zefr.dat.999999907.tmp",
        "zefr.dat.new", "zefr.dat.new.999999912", "zefr.rtab.new", "vornik.dat.999999911.new",
        "vornik.dat.999999911.tmp"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
  }
  EXPECT_TRUE(fs::is_directory("zefr.dat.new.999999999"));
  for (const char* kept :
       {"zefr.dat.new.x", "zefr.dat.newer", "zefr.dat.new.", "zefr.dat", "elsewhere.txt"}) {
    EXPECT_EQ(ReadBytes(kept), "keep") << kept;
  }
}

TEST_F(StoreOnDisk, FailuresNameTheFileAndTheReason) {
  WriteBytes("zefr.dat", StoreFileBytes(DefaultPages()));
  fs::permissions("zefr.dat", fs::perms::owner_read);
  EXPECT_EQ(SavePages(Varied()).reason, "zefr.dat: Permission denied");
  // Write permission comes back so that the next failure can only stem from the directory under
  // the temporary name.
  fs::permissions("zefr.dat", fs::perms::owner_all);
  fs::create_directory(kOwnTemporary);
  EXPECT_EQ(SavePages(Varied()).reason, kOwnTemporary + ": File exists");
  fs::remove(kOwnTemporary);
  const SaveResult saved = SavePages(Varied());
  EXPECT_TRUE(saved.saved);
  EXPECT_EQ(saved.reason, "");
}

TEST_F(StoreOnDisk, RecoveryThatCannotSaveNamesTheFailure) {
  // With no zefr.dat there is nothing to back up, so recovery gets as far as the save and fails
  // there. No partly written store may remain under the real name.
  fs::create_directory(kOwnTemporary);
  PageSet pages;
  const std::optional<std::string> failure = RecoverPages(pages);
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("cannot save default pages: " + kOwnTemporary + ": "), std::string::npos)
      << *failure;
  EXPECT_FALSE(fs::exists("zefr.dat"));
}

}  // namespace
}  // namespace zefr
