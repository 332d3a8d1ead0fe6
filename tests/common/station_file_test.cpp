// The station folder's files: opened only as regular files, never through a link or blocking on a
// pipe; read whole within a bound; replaced whole with the permission rule; stale temporaries
// swept under every name the programs ever gave them.
#include "common/station_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/whole_file.h"

namespace {

namespace fs = std::filesystem;

// Gives an empty string for a file that cannot be opened, so a missing file shows as a failed
// comparison. Links are followed.
std::string Text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Asks about the name itself, not a link's target. The mask 07777 keeps the set-id and sticky
// bits, so a replacement that carried them over would be noticed.
mode_t ModeOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

// A process number that no process has: a child that has ended and been reaped.
long GonePid() {
  // Without the wait below the child would remain a zombie, and its number would still belong to a
  // process.
  const pid_t child = ::fork();
  // _exit leaves out the exit handlers and buffered output that the child copied from the test
  // program.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Gives each test a fresh working folder, so the tests can use bare file names. The folder starts
// with one file, "secret", the target of the planted links: if its text changes, something wrote
// through a link.
class StationFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "station-file-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    previous_ = fs::current_path();
    fs::current_path(dir_);
    Write("secret", "not for the station\n");
  }
  void TearDown() override {
    ::umask(old_umask_);
    // Out of the folder before it is removed, so that the process is not left in a deleted working
    // folder.
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Makes `name` a thing of `kind` that is not a regular file.
  static void Plant(const std::string& kind, const std::string& name) {
    if (kind == "link") fs::create_symlink("secret", name);
    if (kind == "dangling link") fs::create_symlink("nowhere", name);
    if (kind == "pipe") {
      // A failed ASSERT returns from Plant only; the calling test goes on.
      ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
    }
    if (kind == "directory") fs::create_directory(name);
  }

  fs::path dir_;
  fs::path previous_;
  // Set when the fixture is constructed, before SetUp writes anything. Expected modes such as 0644
  // rest on this mask; umask returns the earlier one, which TearDown puts back.
  mode_t old_umask_ = ::umask(022);
};

// One obstacle: the kind that Plant understands and the exact text that why() must give for it.
// The directory's text is the system's own for EISDIR.
struct Planted {
  std::string kind;
  std::string reason;
};
const std::vector<Planted> kPlanted = {
    {"link", "is a symbolic link, not a regular file"},
    {"dangling link", "is a symbolic link, not a regular file"},
    {"pipe", "is a named pipe, not a regular file"},
    {"directory", "Is a directory"},
};

TEST_F(StationFile, ReadsARegularFileWhole) {
  Write("vornik.dat", std::string(70000, 'x'));
  // The bound equals the file's length, which must still count as whole.
  const station::WholeFile file = station::ReadWholeFile("vornik.dat", 70000);
  EXPECT_FALSE(file.error) << file.error.why();
  EXPECT_FALSE(file.too_long);
  EXPECT_EQ(file.bytes, std::string(70000, 'x'));
}

TEST_F(StationFile, AFileOverTheBoundIsToldAndCutAtIt) {
  Write("zefr.dat", "0123456789");
  const station::WholeFile file = station::ReadWholeFile("zefr.dat", 9);
  EXPECT_TRUE(file.too_long);
  EXPECT_EQ(file.bytes, "012345678");
  EXPECT_FALSE(station::ReadWholeFile("zefr.dat", 10).too_long);
}

TEST_F(StationFile, AMissingFileIsNoSuchFile) {
  const station::WholeFile file = station::ReadWholeFile("zefr.dat", 100);
  EXPECT_EQ(file.error.reason, ENOENT);
  EXPECT_EQ(file.error.step, "open");
}

// The pipe has no writer, so a plain blocking open for reading would hang here instead of failing.
TEST_F(StationFile, ReadingRefusesWhatIsNotARegularFileWithoutWaiting) {
  for (const Planted& c : kPlanted) {
    Plant(c.kind, "vornik.dat");
    const station::WholeFile file = station::ReadWholeFile("vornik.dat", 100);
    EXPECT_EQ(file.error.why(), c.reason) << c.kind;
    EXPECT_TRUE(file.bytes.empty()) << c.kind;
    // Removes a link itself, not its target, and frees the name for the next kind.
    fs::remove("vornik.dat");
  }
}

TEST_F(StationFile, ADeviceIsRefused) {
  station::FileError error;
  const station::FileDescriptor fd = station::OpenRegularFile("/dev/null", O_RDONLY, error);
  EXPECT_FALSE(fd.valid());
  EXPECT_EQ(error.why(), "is a device, not a regular file");
}

TEST_F(StationFile, AnOpenedFileBlocksAgainForItsReads) {
  Write("encoder.eep", "x");
  station::FileError error;
  const station::FileDescriptor fd = station::OpenRegularFile("encoder.eep", O_RDONLY, error);
  ASSERT_TRUE(fd.valid()) << error.why();
  // Non-blocking mode may serve the open, but must be off again by the time the caller has the
  // descriptor.
  EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(StationFile, ReplacesAFileWholeAndLeavesNoTemporary) {
  Write("vornik.out", "old");
  const station::FileError error = station::ReplaceWholeFile("vornik.out", "new bytes");
  EXPECT_FALSE(error) << error.why();
  EXPECT_EQ(Text("vornik.out"), "new bytes");
  // The two entries are "secret" from SetUp and vornik.out; a leftover temporary would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);
}

TEST_F(StationFile, TheNewFileHasTheOldModeAsTheCreationMaskAllows) {
  struct Case {
    mode_t umask;
    std::optional<mode_t> old_mode;  // none: no file there before
    mode_t expected;
  };
  // With an old file, expected is old mode & 0775 & ~umask: 0666 under 022 gives 0664, then 0644,
  // and 02770 gives 0770, then 0750. Writing by others and the special bits are thus dropped even
  // under umask 000. Without an old file it is 0666 & ~umask.
  const Case cases[] = {
      {022, 0640, 0640},         {022, 0600, 0600},         {022, 0666, 0644},  {077, 0664, 0600},
      {000, 0777, 0775},         {022, 04755, 0755},        {022, 02770, 0750}, {002, 01666, 0664},
      {022, std::nullopt, 0644}, {077, std::nullopt, 0600},
  };
  for (const Case& c : cases) {
    // Otherwise the file of the case before would lend its mode to a case that wants none there.
    fs::remove("zefr.rtab");
    if (c.old_mode) {
      Write("zefr.rtab", "old");
      // chmod is not subject to the creation mask, so the old mode is exactly the one listed.
      ASSERT_EQ(::chmod("zefr.rtab", *c.old_mode), 0);
    }
    ::umask(c.umask);
    const station::FileError error = station::ReplaceWholeFile("zefr.rtab", "new");
    ::umask(022);
    // The mask is already back at 022 when a failure here leaves the test.
    ASSERT_FALSE(error) << error.why();
    EXPECT_EQ(ModeOf("zefr.rtab"), c.expected)
        << std::oct << "umask " << c.umask << ", old " << c.old_mode.value_or(0);
  }
}

TEST_F(StationFile, TheDefaultModeOfANewFileIsTheCallers) {
  ASSERT_FALSE(station::ReplaceWholeFile("vornik.dat", "new", 0644));
  EXPECT_EQ(ModeOf("vornik.dat"), 0644);
}

// The descriptor of the file written reads its bytes whatever is renamed over the name later,
// and gives no way to write it nor reaches a program started afterwards.
TEST_F(StationFile, TheDescriptorOfTheFileWrittenReadsWhatWasWritten) {
  station::FileDescriptor written;
  ASSERT_FALSE(station::ReplaceWholeFile("vornik.dat", "the editor's page", 0644, written));
  ASSERT_TRUE(written.valid());
  // The rename gives the name to another file, while the open descriptor stays with the first.
  Write("planted.dat", "another member's file");
  fs::rename("planted.dat", "vornik.dat");
  EXPECT_EQ(::fcntl(written.get(), F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_NE(::fcntl(written.get(), F_GETFD) & FD_CLOEXEC, 0);
  char bytes[64] = {};
  // Reads from offset 0 wherever the descriptor's position stands. The text has 17 bytes, and the
  // zeroed rest of the array ends the string built from it.
  EXPECT_EQ(::pread(written.get(), bytes, sizeof bytes, 0), 17);
  EXPECT_EQ(std::string(bytes), "the editor's page");
  EXPECT_EQ(Text("vornik.dat"), "another member's file");
}

TEST_F(StationFile, ReplacingRefusesWhatIsNotARegularFileAndWritesNothingThrough) {
  for (const Planted& c : kPlanted) {
    Plant(c.kind, "vornik.out");
    const station::FileError error = station::ReplaceWholeFile("vornik.out", "new");
    EXPECT_EQ(error.why(), c.reason) << c.kind;
    EXPECT_EQ(error.step, "create") << c.kind;
    EXPECT_EQ(Text("secret"), "not for the station\n") << c.kind;
    EXPECT_FALSE(fs::exists("nowhere")) << c.kind;
    // exists follows links and would call the dangling one missing, so the link itself is asked
    // about first.
    EXPECT_TRUE(fs::is_symlink("vornik.out") || fs::exists("vornik.out")) << c.kind;
    fs::remove("vornik.out");
  }
}

// Neither of the system's own checks would stop this: root passes over permission bits, and a
// rename over a file needs write permission on the folder only. The refusal has to come from
// looking at the file's mode, and CheckReplaceable must give the same answer beforehand.
TEST_F(StationFile, AWriteProtectedFileIsLeftAsItIsEvenForRoot) {
  Write("encoder.eep", "old");
  ASSERT_EQ(::chmod("encoder.eep", 0444), 0);
  const station::FileError error = station::ReplaceWholeFile("encoder.eep", "new");
  EXPECT_EQ(error.reason, EACCES);
  EXPECT_EQ(station::CheckReplaceable("encoder.eep").reason, EACCES);
  EXPECT_EQ(Text("encoder.eep"), "old");
  EXPECT_EQ(ModeOf("encoder.eep"), 0444);
}

TEST_F(StationFile, AFailedCreateLeavesTheOldFile) {
  Write("zefr.dat", "old");
  // A directory under the temporary's own name cannot be unlinked like a leftover file, so the
  // exclusive create meets it and gives EEXIST.
  fs::create_directory(station::TemporaryName("zefr.dat", ::getpid()));
  const station::FileError error = station::ReplaceWholeFile("zefr.dat", "new");
  EXPECT_EQ(error.step, "create");
  EXPECT_EQ(error.reason, EEXIST);
  EXPECT_EQ(Text("zefr.dat"), "old");
}

TEST_F(StationFile, AnOwnTemporaryLeftByAnEarlierProcessGoesFirst) {
  Write("zefr.dat", "old");
  // The name carries this process's number, so what bears it counts as a leftover. It must be
  // removed, not opened, or "new" would land in "secret".
  fs::create_symlink("secret", station::TemporaryName("zefr.dat", ::getpid()));
  ASSERT_FALSE(station::ReplaceWholeFile("zefr.dat", "new"));
  EXPECT_EQ(Text("zefr.dat"), "new");
  EXPECT_EQ(Text("secret"), "not for the station\n");
}

TEST_F(StationFile, TheSweepRemovesStaleTemporariesOfEveryScheme) {
  const std::string gone = std::to_string(GonePid());
  // The parent serves as a process that is still running, whose temporaries may be in use.
  const std::string running = std::to_string(::getppid());
  // Both orders of number and ending occur, and .new also without a number, where there is no
  // process to ask about.
  const std::vector<std::string> stale = {
      "vornik.out." + gone + ".tmp",
      "vornik.dat." + gone + ".new",
      "zefr.dat.new." + gone,
      "zefr.dat.new",
      "zefr.rtab.new",
      "encoder.eep." + gone + ".tmp",
      "zefr.dat." + gone + ".tmp",
  };
  // Near misses: a running process's number, a number that is malformed or empty, .tmp without
  // one, a longer ending, a longer file name in front, and the backup and lock files.
  const std::vector<std::string> kept = {
      "vornik.out." + running + ".tmp",
      "zefr.dat.new." + running,
      "zefr.dat.bak",
      "zefr.dat.bak.1",
      "zefr.dat.lock",
      "vornik.out.12x.tmp",
      "vornik.out..tmp",
      "zefr.dat.new.",
      "zefr.dat.newer",
      "vornik.dat.tmp",
      "xvornik.dat." + gone + ".new",
  };
  for (const std::string& name : stale) Write(name, "stale");
  for (const std::string& name : kept) Write(name, "kept");
  // The name alone would match, but a directory must stay. The link on the next line must go, with
  // its target untouched.
  fs::create_directory("zefr.rtab." + gone + ".tmp");
  fs::create_symlink("secret", "vornik.dat.new." + gone);
  for (const char* file : {"vornik.out", "vornik.dat", "zefr.dat", "zefr.rtab", "encoder.eep"}) {
    station::SweepStaleTemporaries(file);
  }
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(name)) << name;
  EXPECT_TRUE(fs::is_directory("zefr.rtab." + gone + ".tmp"));
  EXPECT_FALSE(fs::is_symlink("vornik.dat.new." + gone));
  EXPECT_EQ(Text("secret"), "not for the station\n");
}

TEST_F(StationFile, TheSweepLooksInTheFilesFolder) {
  fs::create_directory("station");
  const std::string stale = "station/zefr.dat.new." + std::to_string(GonePid());
  Write(stale, "stale");
  // A sweep that looked only in the working folder would miss this one.
  station::SweepStaleTemporaries("station/zefr.dat");
  EXPECT_FALSE(fs::exists(stale));
}

TEST_F(StationFile, AnOwnFileIsCreatedOrTruncated) {
  station::FileError error;
  {
    const station::FileDescriptor fd = station::CreateOwnFile("trace.vcd", 0666, error);
    ASSERT_TRUE(fd.valid()) << error.why();
    ASSERT_EQ(::write(fd.get(), "long contents", 13), 13);
  }
  {
    // Without truncation the five new bytes would leave "shortcontents". The first descriptor was
    // closed at the end of its block.
    const station::FileDescriptor fd = station::CreateOwnFile("trace.vcd", 0666, error);
    ASSERT_TRUE(fd.valid()) << error.why();
    ASSERT_EQ(::write(fd.get(), "short", 5), 5);
  }
  EXPECT_EQ(Text("trace.vcd"), "short");
}

TEST_F(StationFile, AnOwnFileIsNeverCreatedThroughWhatIsPlanted) {
  for (const Planted& c : kPlanted) {
    Plant(c.kind, "trace.vcd");
    station::FileError error;
    // As with reading, the pipe must be refused at once: a blocking open for writing would wait
    // for a reader.
    const station::FileDescriptor fd = station::CreateOwnFile("trace.vcd", 0666, error);
    EXPECT_FALSE(fd.valid()) << c.kind;
    EXPECT_EQ(error.why(), c.reason) << c.kind;
    EXPECT_EQ(Text("secret"), "not for the station\n") << c.kind;
    EXPECT_FALSE(fs::exists("nowhere")) << c.kind;
    fs::remove("trace.vcd");
  }
}

TEST_F(StationFile, AnOwnFileIsNotTakenFromAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  // The entry lies in storage that a later user lookup may overwrite, so its ids are used before
  // CreateOwnFile runs.
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  Write("trace.vcd", "another user's");
  ASSERT_EQ(::chown("trace.vcd", nobody->pw_uid, nobody->pw_gid), 0);
  station::FileError error;
  const station::FileDescriptor fd = station::CreateOwnFile("trace.vcd", 0666, error);
  // Root could open the file in spite of its owner, so only a comparison of owners can refuse it.
  EXPECT_FALSE(fd.valid());
  EXPECT_EQ(error.why(), "is a file of nobody, not of this user");
  EXPECT_EQ(Text("trace.vcd"), "another user's");
}

}  // namespace
