/*
 * Pins down how a station page leaves the editor: its text form, the vornik.dat file that holds
 * it, the loader process run on that file, and the one-line report for the user. One table of page
 * changes and expected lines serves both the text tests and the file tests. The process tests put
 * small shell scripts in the loader's place; these leave what they saw in files, which the checks
 * read once the run has returned. File names are mostly relative, so a ScratchDir has to exist
 * before a test writes a file or starts a script. Tests that change signal handling, limits or
 * standard error change them for the whole process and put them back.
 */
#include "upload/upload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/whole_file.h"
#include "default_pages.h"
#include "memory_screen.h"
#include "pages/store.h"
#include "scratch_dir.h"

namespace zefr {
namespace {

namespace fs = std::filesystem;

// The base for the table: each case starts from a fresh copy and changes only what it is about. A
// new value here shifts the expected lines of nearly every case, and the fixed sizes 161, 181 and
// 231 if it changes the number of frequencies.
StationPage SamplePage() {
  return PageOf({.PI = "1A2F",
                 .DI = "Mono",
                 .MS = "Music",
                 .PTY = "A",
                 .TP = "1",
                 .TA = "0",
                 .PS0 = "FM RADIO",
                 .PS1 = "Traffic",
                 .RT = "Radiotext",
                 .CT = "0"});
}

// Ends every line with CR LF, the last one included, so a text of 13 lines holds 26 bytes of line
// ends.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// 9 characters and 55 spaces make 64, the full width at which the radiotext line is expected even
// when the text is shorter.
const std::string kRt = "Radiotext" + std::string(55, ' ');

// One row of the table: change is applied to a fresh SamplePage, and the result must give exactly
// these lines, first as text and then as file content.
struct PageCase {
  const char* what;
  std::function<void(StationPage&)> change;
  // Expected as the last character of the header line. It comes from the caller and not from the
  // page: the clock-time case passes '1' while the page itself still holds "0", and expects CT1.
  char ct_mode_digit;
  std::vector<std::string> lines;
};

// Lines: header, printer, port, PS, RT, PI, PTY, M/S, TP, TA, A/B, DI, AF count, AF codes.
const std::vector<PageCase> kCases = {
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
       // All four hex digits at their highest give sixteen ones, where the sample's 1A2F gives
       // 0001 1010 0010 1111.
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
       // Each number becomes eight binary digits, highest bit first: 204 = 128 + 64 + 8 + 4 gives
       // 11001100. The line before the codes holds how many follow.
       p.AF = {1, 204};
     },
     '0',
     {"ZEFR 1.0 ----CT0", "0", "0000001101111000", "FM RADIO", kRt, "0001101000101111", "00000",
      "1", "1", "0", "0", "0000", "2", "00000001", "11001100"}},
    {"AF 5, 0, 7, 9 counts 1",
     [](StationPage& p) {
       // The first 0 ends the list: 5 is written and counted, while 7 and 9 behind the 0 are
       // dropped, so the count is 1 and not 3.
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
       // The lower-case a and the ? each give 0000, so only the first and last digit show: 0001
       // 0000 0000 1111. An unknown character is thus no error and keeps the line at its full
       // width.
       p.PI.Assign("1a?F");
       p.PTY.Assign("Z");
     },
     '0',
     {"ZEFR 1.0 ----CT0", "0", "0000001101111000", "FM RADIO", kRt, "0001000000001111", "00000",
      "1", "1", "0", "0", "0000", "0"}},
};

TEST(ConfigurationText, PageToLines) {
  for (const PageCase& c : kCases) {
    StationPage page = SamplePage();
    c.change(page);
    EXPECT_EQ(ConfigurationText(page, c.ct_mode_digit), Lines(c.lines)) << c.what;
  }
}

// The 13 lines without frequencies take 18 + 3 + 18 + 10 + 66 + 18 + 7 + 3 + 3 + 3 + 3 + 6 + 3 =
// 161 bytes. A frequency adds eight digits and CR LF: two give 181, seven give 231.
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
  // Eight bytes, the full width of the field, with values above 0x7F and trailing spaces, so that
  // any conversion, trimming or padding would show.
  page.PS0.Assign("\x82\xff\x80 A   ");
  page.RT[63] = 0xE9;
  std::string text = ConfigurationText(page, '0');
  // The header, printer and port lines take 18 + 3 + 18 = 39 bytes, so the name starts at offset
  // 39 and the radiotext at 39 + 10 = 49.
  EXPECT_EQ(text.substr(39, 10), "\x82\xff\x80 A   \r\n");
  // The cast is needed where char is signed: 0xE9 would then read as a negative number and never
  // equal the int 0xE9.
  EXPECT_EQ(static_cast<unsigned char>(text[49 + 63]), 0xE9);
}

TEST(ConfigurationText, BytesThatWouldBreakTheLinesAreWrittenAsSpaces) {
  // A CR or LF inside a field would split its line and shift all later ones. 0x1A is the DOS
  // end-of-file character, at which a reader in text mode may stop.
  for (const unsigned char breaking : {'\r', '\n', '\x1a'}) {
    StationPage page = SamplePage();
    page.PS0[0] = breaking;
    page.RT[0] = breaking;
    page.RT[63] = breaking;
    page.TP[0] = breaking;
    std::string rt = kRt;
    // Position 63 of the expected text is a space already. The page had the breaking byte there,
    // so this end of the field is tested as well as the start.
    rt[0] = rt[63] = ' ';
    EXPECT_EQ(ConfigurationText(page, '0'),
              Lines({"ZEFR 1.0 ----CT0", "0", "0000001101111000", " M RADIO", rt,
                     "0001101000101111", "00000", "1", " ", "0", "0", "0000", "0"}))
        << int{breaking};
  }
}

TEST(WriteConfigurationFile, WritesTheExpectedBytes) {
  ScratchDir scratch;
  // All cases share one folder, so each write after the first replaces an existing file. The
  // 231-byte file of the seven-frequency case is followed by one of 161 bytes, which must not keep
  // the old tail.
  for (const PageCase& c : kCases) {
    StationPage page = SamplePage();
    c.change(page);
    // The returned error converts to true when a step failed, so false means that the file was
    // written.
    EXPECT_FALSE(WriteConfigurationFile(page, c.ct_mode_digit)) << c.what;
    EXPECT_EQ(ReadBytes("vornik.dat"), Lines(c.lines)) << c.what;
  }
}

TEST(WriteConfigurationFile, ReplacesALongerOldFile) {
  ScratchDir scratch;
  WriteBytes("vornik.dat", std::string(1000, 'x'));
  ASSERT_FALSE(WriteConfigurationFile(SamplePage(), '0'));
  EXPECT_EQ(ReadBytes("vornik.dat").size(), 161u);
}

// What someone else planted at vornik.dat is neither written through nor taken away.
TEST(WriteConfigurationFile, RefusesALinkAndWritesNothingThroughIt) {
  ScratchDir scratch;
  WriteBytes("other.txt", "keep");
  fs::create_symlink("other.txt", "vornik.dat");
  const station::FileError error = WriteConfigurationFile(SamplePage(), '0');
  // The refusal has to come at the first step, before any byte is written. The link itself must
  // survive too, since replacing it by a regular file would also leave other.txt unharmed.
  EXPECT_EQ(error.step, "create");
  EXPECT_EQ(error.why(), "is a symbolic link, not a regular file");
  EXPECT_TRUE(fs::is_symlink("vornik.dat"));
  EXPECT_EQ(ReadBytes("other.txt"), "keep");
}

// The names in the folder, sorted.
std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives names in no fixed order; sorting lets the tests compare with
  // written-out lists, which must therefore be in sorted order themselves.
  std::sort(names.begin(), names.end());
  return names;
}

// The temporary name is built from the process number, so a test can occupy in advance the very
// name that the write in this same process will use.
const std::string kOwnTemporary = station::TemporaryName("vornik.dat", ::getpid());

// A write that fails at any step leaves the old vornik.dat as it was and no
// temporary file behind.
TEST(WriteConfigurationFile, AFailedStepLeavesTheOldFile) {
  // One way to make the write fail, with the step and errno value that must be reported and the
  // names that may remain. The arrange function runs inside a new scratch folder.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string step;
    int reason;
    std::vector<std::string> names;  // in the folder afterwards
  };
  const std::vector<Case> cases = {
      {"a directory named vornik.dat",
       [] { fs::create_directories("vornik.dat/inside"); },
       "create",
       EISDIR,
       {"vornik.dat"}},
      {"the temporary name taken by a directory",
       [] {
         // The directory is not empty, so it can be neither unlinked like a stale file nor removed
         // by a plain rmdir; it must still be there afterwards.
         WriteBytes("vornik.dat", "old page");
         fs::create_directories(kOwnTemporary + "/inside");
       },
       "create",
       EEXIST,
       {"vornik.dat", kOwnTemporary}},
      {"a write-protected vornik.dat (as root too)",
       [] {
         WriteBytes("vornik.dat", "old page");
         // Creating a new file and renaming it over a read-only one need rights on the folder
         // only, and root passes permission checks anyway. The expected EACCES therefore depends
         // on the mode of the old file being looked at.
         fs::permissions("vornik.dat", fs::perms::owner_read | fs::perms::group_read);
       },
       "create",
       EACCES,
       {"vornik.dat"}},
      {"no room for the file (a file size limit, like a full disk)",
       [] {
         WriteBytes("vornik.dat", "old page");
         rlimit limit{};
         getrlimit(RLIMIT_FSIZE, &limit);
         // 100 bytes are fewer than the 161 of the sample page, so the write stops partway. Only
         // the soft limit is lowered, because an unprivileged process could not raise the hard
         // limit again.
         limit.rlim_cur = 100;
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       "write",
       EFBIG,
       {"vornik.dat"}},
  };
  struct sigaction ignore {
  }, before{};
  // By default SIGXFSZ ends a process that writes past its file size limit. Ignored, it lets the
  // write fail with EFBIG instead, which is the result the last case needs.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  for (const Case& c : cases) {
    ScratchDir scratch;
    rlimit unlimited{};
    // Holds the limit in force before the case, whatever it is. It is put back right after the
    // write, so that neither the checks nor the next case run under the limit of 100 bytes.
    getrlimit(RLIMIT_FSIZE, &unlimited);
    c.arrange();
    // Read after arrange, since that is what creates the old file. In the directory case there is
    // no content to keep, and the comparison below is skipped.
    const std::string old = fs::is_regular_file("vornik.dat") ? ReadBytes("vornik.dat") : "";
    const station::FileError error = WriteConfigurationFile(SamplePage(), '0');
    setrlimit(RLIMIT_FSIZE, &unlimited);
    EXPECT_EQ(error.step, c.step) << c.what;
    EXPECT_EQ(error.reason, c.reason) << c.what;
    EXPECT_EQ(FolderNames(), c.names) << c.what;
    if (fs::is_regular_file("vornik.dat")) {
      EXPECT_EQ(ReadBytes("vornik.dat"), old) << c.what;
    }
  }
  sigaction(SIGXFSZ, &before, nullptr);
}

TEST(WriteConfigurationFile, LeavesOnlyVornikDat) {
  ScratchDir scratch;
  // A leftover with this process's own temporary name must not block the write, unlike the
  // directory of that name above, and must be gone afterwards.
  WriteBytes(kOwnTemporary, "left by a killed editor of the same process number");
  ASSERT_FALSE(WriteConfigurationFile(SamplePage(), '0'));
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"vornik.dat"});
}

TEST(LoaderPath, IsVornikBesideTheRunningProgram) {
  // The build puts every program in one folder: beside this test program lies the vornik
  // that CMake built, whatever the current folder holds.
  ScratchDir scratch;
  // A decoy in the current folder: a loader looked up by its bare name would find this one, and
  // the last check would fail.
  WriteScript("vornik", "exit 0");
  const fs::path loader = LoaderPath();
  EXPECT_TRUE(loader.is_absolute()) << loader;
  EXPECT_EQ(loader.filename(), "vornik");
  // Fatal on purpose, because fs::equivalent throws for a missing path. It compares the files
  // themselves, so a differently spelled path to the same binary still passes.
  ASSERT_TRUE(fs::exists(loader)) << loader;
  EXPECT_TRUE(fs::equivalent(loader, VORNIK_BINARY)) << loader;
  EXPECT_FALSE(fs::equivalent(loader, scratch.path() / "vornik"));
}

TEST(RunLoader, RunsTheProgramWithOneArgumentInTheCurrentDirectory) {
  ScratchDir scratch;
  // The shell's printf repeats its format for each argument, so the count, the arguments and the
  // folder each end with a bar: "1|vornik.dat|<folder>|". A second argument would change the count
  // and add a field.
  WriteScript("fake-loader", "printf '%s|' \"$#\" \"$@\" \"$(pwd)\" > ran.txt");
  MemoryScreen screen;
  RunLoader(screen, scratch.path() / "fake-loader");
  EXPECT_EQ(ReadBytes("ran.txt"), "1|vornik.dat|" + fs::current_path().string() + "|");
  EXPECT_EQ(screen.suspends(), 1);
  EXPECT_EQ(screen.resumes(), 1);
}

// Standard error of this process goes into a file while it lives.
class CapturedErrors {
 public:
  // Flushes first, so that text already buffered goes to the old standard error and not into the
  // file. Descriptor 2 itself is redirected, which a child process inherits, while saved_ keeps
  // the old target open for the destructor.
  CapturedErrors() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int file = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  ~CapturedErrors() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  CapturedErrors(const CapturedErrors&) = delete;
  CapturedErrors& operator=(const CapturedErrors&) = delete;

 private:
  int saved_;
};

TEST(RunLoader, TellsHowTheLoaderEndedAndWhatItLastSaid) {
  struct Case {
    const char* what;
    std::string script;  // empty: no program there
    LoaderRun::End end;
    int code;
    std::string last_error_line;
  };
  // The expected line is the last one with visible text, without its CR: after "vornik: no port"
  // come an empty line and one of two spaces, and both are passed over. A final line without a
  // line end counts as well.
  const std::vector<Case> cases = {
      {"status 0", "echo fine", LoaderRun::End::kExited, 0, ""},
      {"status 1 with a reason",
       "echo first >&2; printf 'vornik: no port\\r\\n\\n  \\n' >&2; exit 1",
       LoaderRun::End::kExited, 1, "vornik: no port"},
      {"a last line without its line end", "printf 'one\\ntwo' >&2; exit 7",
       LoaderRun::End::kExited, 7, "two"},
      {"killed by a signal", "echo dying >&2; kill -KILL $$", LoaderRun::End::kSignalled, SIGKILL,
       "dying"},
      {"missing", "", LoaderRun::End::kNotStarted, ENOENT, ""},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    if (!c.script.empty()) WriteScript("fake-loader", c.script);
    MemoryScreen screen;
    // Declared outside the inner block, so that the result outlives the capture and standard error
    // is restored before the checks run.
    LoaderRun run;
    {
      CapturedErrors captured;
      run = RunLoader(screen, scratch.path() / "fake-loader");
    }
    EXPECT_EQ(run.end, c.end) << c.what;
    EXPECT_EQ(run.code, c.code) << c.what;
    EXPECT_EQ(run.last_error_line, c.last_error_line) << c.what;
    EXPECT_EQ(screen.resumes(), 1) << c.what;
    // Everything the loader wrote on standard error reached the editor's.
    if (c.script.find(">&2") != std::string::npos) {
      // The last line is both returned and passed on: reading the loader's errors for the report
      // must not hide them from the terminal.
      EXPECT_NE(ReadBytes("stderr.txt").find(c.last_error_line), std::string::npos) << c.what;
    }
  }
}

TEST(RunLoader, AProgramThatCannotBeRunIsReported) {
  ScratchDir scratch;
  // A valid script without execute permission: it exists but cannot be started, so the reason is
  // EACCES and not the ENOENT of a missing program.
  WriteBytes("not-executable", "#!/bin/sh\nexit 0\n");
  MemoryScreen screen;
  const LoaderRun run = RunLoader(screen, scratch.path() / "not-executable");
  EXPECT_EQ(run.end, LoaderRun::End::kNotStarted);
  EXPECT_EQ(run.code, EACCES);
  EXPECT_EQ(RunLoader(screen, {}).end, LoaderRun::End::kNoPath);  // no loader beside the program
  // Both runs count, the one with an empty path included: the screen comes back even when nothing
  // was started.
  EXPECT_EQ(screen.resumes(), 2);
}

// An editor started with SIGCHLD ignored or blocked still sees the loader end,
// and the loader gets SIGCHLD at its default.
TEST(RunLoader, EndsWhateverSigchldTheEditorWasStartedWith) {
  struct Case {
    const char* what;
    bool ignored;
    bool blocked;
  };
  for (const Case c : {Case{"ignored", true, false}, Case{"blocked", false, true},
                       Case{"ignored and blocked", true, true}}) {
    ScratchDir scratch;
    // Exit status 4 can only be seen if the child is really waited for. With SIGCHLD ignored the
    // kernel discards the status of an ended child, and waiting for it fails with ECHILD.
    WriteScript("fake-loader", "grep -E '^Sig(Ign|Blk)' /proc/self/status > seen.txt; exit 4");
    struct sigaction set {
    }, before{};
    set.sa_handler = c.ignored ? SIG_IGN : SIG_DFL;
    sigemptyset(&set.sa_mask);
    // Sets up the state under test and keeps the earlier one in before. Ignored signals and the
    // blocked mask both pass through exec, so without a reset the loader would start with them.
    sigaction(SIGCHLD, &set, &before);
    sigset_t chld, mask_before;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    pthread_sigmask(c.blocked ? SIG_BLOCK : SIG_UNBLOCK, &chld, &mask_before);
    MemoryScreen screen;
    const LoaderRun run = RunLoader(screen, scratch.path() / "fake-loader");
    struct sigaction after {};
    // One call does two things: it puts the test's original setting back and stores in after what
    // RunLoader left. The mask two lines on is handled the same way.
    sigaction(SIGCHLD, &before, &after);
    sigset_t mask_after;
    pthread_sigmask(SIG_SETMASK, &mask_before, &mask_after);
    EXPECT_EQ(run.end, LoaderRun::End::kExited) << c.what;
    EXPECT_EQ(run.code, 4) << c.what;
    EXPECT_EQ(after.sa_handler, set.sa_handler) << c.what;  // the editor's own setting is back
    EXPECT_EQ(sigismember(&mask_after, SIGCHLD), c.blocked ? 1 : 0) << c.what;
    // The masks in /proc, "SigBlk:\t<hex>" and "SigIgn:\t<hex>", have no
    // SIGCHLD bit in the loader.
    std::istringstream seen(ReadBytes("seen.txt"));
    int masks = 0;
    for (std::string name, hex; seen >> name >> hex; ++masks) {
      // Signal n is bit n - 1 of the mask. Where SIGCHLD is 17, the tested bit is 0x10000.
      EXPECT_EQ(std::stoull(hex, nullptr, 16) & (1ULL << (SIGCHLD - 1)), 0u) << c.what << name;
    }
    // Guards the loop above, which would check nothing if seen.txt were empty.
    EXPECT_EQ(masks, 2) << c.what;
  }
}

TEST(RunLoader, CtrlCWhileTheLoaderRunsEndsOnlyTheLoader) {
  ScratchDir scratch;
  // The script sends SIGINT to its parent, this test process. The default action would end the
  // whole test run, so the process must be shielded while the loader runs; the handler compared at
  // the end shows that the shield is taken down again.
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
  // The sleep runs in the background because a shell handles a trapped signal at once during wait,
  // but only after a foreground command has ended. The trap kills the sleep, so that it does not
  // outlive the test.
  WriteScript("fake-loader",
              "trap 'echo got TERM > got.txt; kill $!; exit 0' TERM\n"
              "sleep 20 & kill -TERM $PPID; wait");
  MemoryScreen screen;
  // Stays 0 if RunLoader returns without throwing, which then fails the comparison with SIGTERM.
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
  // With a null set this only reads the mask. A signal left blocked would carry over to later
  // tests, and a SIGTERM left pending would end the process as soon as it was unblocked.
  pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
  sigpending(&pending);
  for (int signal_number : {SIGTERM, SIGHUP, SIGCHLD}) {
    EXPECT_EQ(sigismember(&blocked, signal_number), 0) << signal_number;
    EXPECT_EQ(sigismember(&pending, signal_number), 0) << signal_number;
  }
}

// The current page is the second one and differs from the defaults, so an upload that always took
// the first page would be noticed.
PageSet TwoPages() {
  PageSet pages;
  SetDefaultPages(pages);
  pages.Page(2) = SamplePage();
  pages.current = 2;
  return pages;
}

// The stand-in loader keeps what it found when it ran, what it read from the
// descriptor that the editor passed on, and how many descriptors of
// vornik.dat a program it starts has (only that one).
void WriteRecordingLoader() {
  // The commands are joined by semicolons, so a failed copy, as when zefr.dat is a directory, does
  // not stop the rest. The last command looks at the descriptors of ls itself, which are those it
  // inherited from the script.
  WriteScript("fake-loader",
              "cp vornik.dat seen-vornik.dat; cp zefr.dat seen-zefr.dat; echo \"$*\" > ran.txt; "
              "cat <&3 > seen-descriptor.dat; ls -l /proc/self/fd | grep -c vornik.dat > fds.txt");
}

TEST(UploadCurrentPage, SavesWritesRunsTheLoaderAndClears) {
  ScratchDir scratch;
  WriteRecordingLoader();
  const PageSet pages = TwoPages();
  MemoryScreen screen;
  // Colour and text are put on the screen first, because a blank screen at the end would otherwise
  // prove nothing about clearing.
  screen.SetColor(15, 1);
  screen.Write("main screen");
  UploadCurrentPage(screen, pages, '1', scratch.path() / "fake-loader");

  // These copies were made while the loader ran, so they show that both files were complete before
  // it started, not merely after the upload.
  EXPECT_EQ(ReadBytes("seen-zefr.dat"), StoreFileBytes(pages));
  EXPECT_EQ(ReadBytes("seen-vornik.dat"), ConfigurationText(SamplePage(), '1'));
  EXPECT_EQ(ReadBytes("seen-descriptor.dat"), ConfigurationText(SamplePage(), '1'));
  EXPECT_EQ(ReadBytes("ran.txt"), "--config-fd=3 vornik.dat\n");
  EXPECT_EQ(ReadBytes("fds.txt"), "1\n");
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
  // A regular file cannot be renamed over a directory, so saving the pages fails, while vornik.dat
  // can still be written.
  fs::create_directories("zefr.dat/inside");
  MemoryScreen screen;
  UploadCurrentPage(screen, TwoPages(), '0', scratch.path() / "fake-loader");
  EXPECT_TRUE(fs::is_directory("zefr.dat/inside"));
  EXPECT_EQ(ReadBytes("seen-vornik.dat"), ConfigurationText(SamplePage(), '0'));
  EXPECT_EQ(ReadBytes("seen-descriptor.dat"), ConfigurationText(SamplePage(), '0'));
  EXPECT_EQ(ReadBytes("ran.txt"), "--config-fd=3 vornik.dat\n");
}

TEST(UploadCurrentPage, AFailedConfigurationFileStartsNoLoader) {
  ScratchDir scratch;
  WriteScript("fake-loader", "echo $1 > ran.txt");
  fs::create_directories("vornik.dat/inside");
  const PageSet pages = TwoPages();
  MemoryScreen screen;
  const UploadOutcome outcome =
      UploadCurrentPage(screen, pages, '0', scratch.path() / "fake-loader");
  // The pages are saved before the configuration file is tried, so they are kept although the
  // upload fails. The terminal is not handed over either, as the suspend count of 0 shows.
  EXPECT_EQ(ReadBytes("zefr.dat"), StoreFileBytes(pages));
  EXPECT_FALSE(fs::exists("ran.txt"));
  EXPECT_EQ(screen.suspends(), 0);
  EXPECT_EQ(outcome.configuration.step, "create");
  EXPECT_FALSE(outcome.succeeded());
  EXPECT_EQ(screen.Row(1), std::string(kScreenColumns, ' '));  // cleared for the main screen
}

TEST(UploadCurrentPage, ASuccessfulUploadHasNoOutcomeLine) {
  ScratchDir scratch;
  WriteRecordingLoader();
  MemoryScreen screen;
  const UploadOutcome outcome =
      UploadCurrentPage(screen, TwoPages(), '0', scratch.path() / "fake-loader");
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(OutcomeLine(outcome), "");
}

TEST(OutcomeLine, SaysWhatFailed) {
  const fs::path loader = "/opt/station/vornik";
  struct Case {
    UploadOutcome outcome;
    std::string line;
  };
  // An empty loader result stands for a normal end with status 0, which is why a failed save alone
  // reads "Uploaded, but". In the first case the leading "vornik: " is dropped and the escape
  // character becomes a space, so a loader's message cannot send control sequences to the
  // terminal.
  const std::vector<Case> cases = {
      {{true, {}, {LoaderRun::End::kExited, 1, "vornik: no parallel port\x1b[1m"}, loader},
       "Upload failed: no parallel port [1m"},
      {{true, {}, {LoaderRun::End::kExited, 2, ""}, loader},
       "Upload failed: the loader ended with status 2"},
      {{true, {}, {LoaderRun::End::kSignalled, SIGSEGV, ""}, loader},
       "Upload failed: the loader was ended by signal 11 (Segmentation fault)"},
      {{true, {}, {LoaderRun::End::kNotStarted, ENOENT, ""}, loader},
       "Not uploaded: no loader at /opt/station/vornik"},
      {{true, {}, {LoaderRun::End::kNotStarted, EACCES, ""}, loader},
       "Not uploaded: cannot start /opt/station/vornik: Permission denied"},
      {{true, {}, {LoaderRun::End::kNoPath, 0, ""}, {}},
       "Not uploaded: no loader found (/proc/self/exe cannot be read)"},
      {{true, {"write", ENOSPC}, {}, loader},
       "Not uploaded: cannot write vornik.dat (write: No space left on device)"},
      {{false, {}, {}, loader}, "Uploaded, but the pages could not be saved in zefr.dat"},
      {{false, {}, {}, loader, "zefr.dat.new.7: No space left on device"},
       "Uploaded, but the pages could not be saved in zefr.dat: zefr.dat.new.7: No space left on "
       "device"},
      {{false, {"rename", EISDIR}, {}, loader},
       "Not uploaded: cannot write vornik.dat (rename: Is a directory); pages not saved"},
  };
  for (const Case& c : cases) EXPECT_EQ(OutcomeLine(c.outcome), c.line);
}

}  // namespace
}  // namespace zefr
