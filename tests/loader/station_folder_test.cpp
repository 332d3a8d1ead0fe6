// The built vornik in a station folder that other users may write: whatever they plant under the
// names of the run's files (a link to a file of the operator's, a named pipe, a file of their
// own) is refused at once, naming the file, and nothing outside the folder is read or changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "vornik_runner.h"

namespace vornik {
namespace {

using StationFolder = VornikRun;

// A configuration of the operator's that must not go on air, in a folder of theirs.
constexpr char kSecretText[] = "TOP SECRET: the operator's own notes";

fs::path PutSecret(const fs::path& dir) {
  fs::create_directory(dir / "operator");
  const fs::path secret = dir / "operator" / "notes.dat";
  std::ofstream(secret, std::ios::binary)
      << "ZEFR 1.0 ----CT0\r\n0\r\n0000001101111000\r\nSECRET  \r\n"
      << kSecretText << "\r\n0001101000101111\r\n01010\r\n1\r\n1\r\n0\r\n0\r\n0001\r\n0\r\n";
  fs::permissions(secret, static_cast<fs::perms>(0600));
  return secret;
}

mode_t ModeOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

TEST_F(StationFolder, AConfigurationOrBitFileThatIsALinkIsRefusedAndNothingOfItsTargetIsRead) {
  const fs::path secret = PutSecret(dir_);
  const std::string before = file_text(secret);
  put("config/station.dat", "station.dat");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"vornik.dat"},
       "vornik: cannot open configuration file \"vornik.dat\": is a symbolic link, not a regular "
       "file\n"},
      {{"station.dat", "vornik.dat"},
       "vornik: cannot open bit file \"vornik.dat\": is a symbolic link, not a regular file\n"},
  };
  fs::create_symlink(secret, dir_ / "vornik.dat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, expected("console_banner.txt"));
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
    EXPECT_FALSE(fs::exists(dir_ / "encoder.eep"));
    EXPECT_EQ(file_text(secret), before);
  }
}

// The descriptor that the editor passes on is what the loader reads, whatever has been renamed
// over the name since; it stands in the child as number kGivenFd.
constexpr int kGivenFd = 100;

TEST_F(StationFolder, AGivenDescriptorIsReadInsteadOfTheNameAndTheConsoleIsTheSame) {
  put("config/station.dat", "vornik.dat");
  const Outcome by_name = run({"--no-calibration", "vornik.dat"});
  ASSERT_EQ(by_name.status, 0) << by_name.err;
  const std::string dump = file_text(dir_ / "vornik.out");
  fs::remove(dir_ / "vornik.out");
  fs::remove(dir_ / "encoder.eep");

  const int written = ::open((dir_ / "vornik.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(written, 0);
  // Another member's file renamed over the name after the editor wrote it.
  const fs::path secret = PutSecret(dir_);
  fs::copy_file(secret, dir_ / "planted.dat");
  fs::rename(dir_ / "planted.dat", dir_ / "vornik.dat");
  const pid_t pid = child_run::start(
      {.program = VORNIK_BIN,
       .args = {"--no-calibration", "--config-fd=" + std::to_string(kGivenFd), "vornik.dat"},
       .env = env,
       .dir = dir_,
       .work_in_dir = true,
       .in_child = [written] {
         if (::dup2(written, kGivenFd) != kGivenFd) _exit(127);
       }});
  const Outcome given = finish(pid);
  ::close(written);
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.err, "");
  EXPECT_EQ(given.out, by_name.out);
  EXPECT_EQ(file_text(dir_ / "vornik.out"), dump);
}

// A number that is no open descriptor, or one of a directory or a pipe: refused like a name,
// naming the file, before anything is loaded.
TEST_F(StationFolder, AGivenDescriptorThatIsNoRegularFileIsRefusedNamingTheFile) {
  put("config/station.dat", "vornik.dat");
  fs::create_directory(dir_ / "folder");
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  const int folder = ::open((dir_ / "folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  struct Case {
    const char* what;
    int fd;  // dup'ed to kGivenFd in the child; -1 leaves kGivenFd closed
    std::string reason;
  };
  const Case cases[] = {
      {"no open descriptor", -1, "Bad file descriptor"},
      {"a directory", folder, "Is a directory"},
      {"a pipe", pipe_ends[0], "is a named pipe, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = c.fd;
    const pid_t pid =
        child_run::start({.program = VORNIK_BIN,
                          .args = {"--config-fd=" + std::to_string(kGivenFd), "vornik.dat"},
                          .env = env,
                          .dir = dir_,
                          .work_in_dir = true,
                          .in_child = [fd] {
                            if (fd >= 0 ? ::dup2(fd, kGivenFd) != kGivenFd
                                        : ::close(kGivenFd) != 0 && errno != EBADF) {
                              _exit(127);
                            }
                          }});
    const Outcome outcome = finish(pid);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, expected("console_banner.txt"));
    EXPECT_EQ(outcome.err,
              "vornik: cannot open configuration file \"vornik.dat\": " + c.reason + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
    EXPECT_FALSE(fs::exists(dir_ / "encoder.eep"));
  }
  for (int fd : {folder, pipe_ends[0], pipe_ends[1]}) ::close(fd);
}

TEST_F(StationFolder, ATraceNameWithSomethingPlantedIsRefusedAndWhatItNamesIsKept) {
  put("config/station.dat", "vornik.dat");
  const fs::path secret = PutSecret(dir_);
  const std::string before = file_text(secret);
  env["VORNIK_TRACE"] = "trace.vcd";
  struct Case {
    const char* what;
    void (*plant)(const fs::path& name, const fs::path& secret);
    std::string reason;
  };
  const Case cases[] = {
      {"a link to the operator's file",
       [](const fs::path& name, const fs::path& target) { fs::create_symlink(target, name); },
       "is a symbolic link, not a regular file"},
      {"a link to a file not there yet",
       [](const fs::path& name, const fs::path& target) {
         fs::create_symlink(target.parent_path() / "new.vcd", name);
       },
       "is a symbolic link, not a regular file"},
      {"a named pipe",
       [](const fs::path& name, const fs::path&) { ASSERT_EQ(mkfifo(name.c_str(), 0666), 0); },
       "is a named pipe, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant(dir_ / "trace.vcd", secret);
    const Outcome outcome = run({"vornik.dat"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "vornik: trace.vcd: cannot create the trace file: " + c.reason + "\n");
    EXPECT_EQ(outcome.out.find("Loading"), std::string::npos) << outcome.out;
    EXPECT_EQ(file_text(secret), before);
    EXPECT_FALSE(fs::exists(dir_ / "operator" / "new.vcd"));
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(dir_ / "trace.vcd")));
    fs::remove(dir_ / "trace.vcd");
  }
}

TEST_F(StationFolder, ATraceFileOfAnotherUserIsNotOverwritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user (nobody)";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  put("config/station.dat", "vornik.dat");
  std::ofstream(dir_ / "trace.vcd") << "another user's file";
  ASSERT_EQ(chown((dir_ / "trace.vcd").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  env["VORNIK_TRACE"] = "trace.vcd";
  const Outcome outcome = run({"vornik.dat"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "vornik: trace.vcd: cannot create the trace file: is a file of nobody, not of this "
            "user\n");
  EXPECT_EQ(file_text(dir_ / "trace.vcd"), "another user's file");
}

TEST_F(StationFolder, ATraceOfThisUserIsWrittenAnew) {
  put("config/station.dat", "vornik.dat");
  std::ofstream(dir_ / "trace.vcd") << std::string(100000, 'x');
  env["VORNIK_TRACE"] = "trace.vcd";
  ASSERT_EQ(run({"vornik.dat"}).status, 0);
  EXPECT_EQ(file_text(dir_ / "trace.vcd").rfind("$version vornik encoder link $end\n", 0), 0u);
  EXPECT_EQ(file_text(dir_ / "trace.vcd").find('x'), std::string::npos);
}

// A file planted with every permission keeps none that the creation mask takes away, and never
// a set-id bit or write permission for all.
TEST_F(StationFolder, AReplacedFileIsNeverWorldWritableNorSetId) {
  put("config/station.dat", "vornik.dat");
  std::ofstream(dir_ / "vornik.out") << "planted";
  std::ofstream(dir_ / "encoder.eep", std::ios::binary) << std::string(512, '\xFF');
  ASSERT_EQ(chmod((dir_ / "vornik.out").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir_ / "encoder.eep").c_str(), 06766), 0);
  const mode_t before = umask(022);
  const Outcome outcome = run({"vornik.dat"});
  umask(before);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ModeOf(dir_ / "vornik.out"), 0755u);
  EXPECT_EQ(ModeOf(dir_ / "encoder.eep"), 0744u);
}

// Another user renames links to a file of the operator's over vornik.dat as fast as it can while
// vornik.dat is written anew (by rename, as the editor does) and loaded, again and again: a run
// loads what was written or refuses the link, and never reads the operator's file.
TEST_F(StationFolder, LinksRenamedOverTheConfigurationAreNeverRead) {
  const fs::path secret = PutSecret(dir_);
  const passwd* other = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  if (other != nullptr) fs::permissions(dir_, fs::perms::all);
  const std::string written = file_text(fs::path(FIXTURES) / "config/station.dat");
  const pid_t racer = fork();
  if (racer == 0) {
    if (other != nullptr && (setresgid(other->pw_gid, other->pw_gid, other->pw_gid) != 0 ||
                             setresuid(other->pw_uid, other->pw_uid, other->pw_uid) != 0)) {
      _exit(127);
    }
    const std::string link = (dir_ / "planted.lnk").string();
    const std::string target = (dir_ / "vornik.dat").string();
    for (;;) {
      symlink(secret.c_str(), link.c_str());
      rename(link.c_str(), target.c_str());
    }
  }
  int loaded = 0;
  int refused = 0;
  for (int run_number = 0; run_number < 20; ++run_number) {
    std::ofstream(dir_ / "written.dat", std::ios::binary) << written;
    fs::rename(dir_ / "written.dat", dir_ / "vornik.dat");
    const Outcome outcome = run({"vornik.dat"});
    if (outcome.status == 0) {
      ++loaded;
    } else {
      ++refused;
      EXPECT_EQ(outcome.err,
                "vornik: cannot open configuration file \"vornik.dat\": is a symbolic link, not a "
                "regular file\n");
    }
    if (fs::exists(dir_ / "vornik.out")) {
      EXPECT_TRUE(file_text(dir_ / "vornik.out") == expected("station.out"))
          << "run " << run_number << " loaded another file than the one written";
    }
  }
  kill(racer, SIGKILL);
  int status = 0;
  waitpid(racer, &status, 0);
  EXPECT_FALSE(WIFEXITED(status)) << "the racer could not take the other user";
  EXPECT_EQ(loaded + refused, 20);
  EXPECT_GT(refused, 0) << "the links never came in time: the race was not run";
}

}  // namespace
}  // namespace vornik
