// The built vornik, run on fixture files in a scratch directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/banner.h"
#include "vornik_runner.h"

namespace vornik {
namespace {

using Vornik = VornikRun;

// Both fixtures must give the same dump, expected/station.out, and the same console text. Each is
// copied under the one name vornik.dat, so the two rounds are run with the same argument.
TEST_F(Vornik, ConfigurationPathWritesTheDump) {
  for (const char* fixture : {"config/station.dat", "config/station_lf.dat"}) {
    put(fixture, "vornik.dat");
    const Outcome outcome = run({"vornik.dat"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(file_text(dir_ / "vornik.out"), expected("station.out")) << fixture;
    // put() copies with fs::copy_file, which fails when the target exists, so the name has to be
    // free again before the second fixture is copied.
    fs::remove(dir_ / "vornik.dat");
  }
}

TEST_F(Vornik, ConfigurationPathReplacesAnOldDump) {
  put("config/limits.dat", "limits.dat");
  // The comparison takes the whole file, so an x left beyond the end of the new dump would show:
  // the old content must be gone, not just overwritten from the start.
  std::ofstream(dir_ / "vornik.out") << std::string(5000, 'x');
  EXPECT_EQ(run({"limits.dat"}).status, 0);
  EXPECT_EQ(file_text(dir_ / "vornik.out"), expected("limits.out"));
}

// A second argument names a file of ready bits. The console text is the same as with the
// configuration alone, so the dump file is what tells the two forms apart.
TEST_F(Vornik, DirectLoadWritesNoDump) {
  put("config/station.dat", "vornik.dat");
  put("bitfile/separated.txt", "bits.txt");
  // A dump that is already there checks more than a missing one would: the run must neither
  // replace it nor delete it.
  std::ofstream(dir_ / "vornik.out") << "earlier dump";
  const Outcome outcome = run({"vornik.dat", "bits.txt"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(file_text(dir_ / "vornik.out"), "earlier dump");
}

// The three-line short.dat is enough to load a bit file. What is checked here is the status and
// that no dump appears; the texts of the run are left out of the comparison.
TEST_F(Vornik, DirectLoadReadsOnlyTheFirstLinesOfTheConfiguration) {
  put("config/short.dat", "short.dat");
  put("bitfile/station.out", "bits.out");
  const Outcome outcome = run({"short.dat", "bits.out"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
}

// A configuration that is too short is not an error: the run still loads, writes a dump and ends
// with 0. The notice goes to standard error alone, so the console text stays that of a complete
// file.
TEST_F(Vornik, AConfigurationThatEndsBeforeLine13IsLoadedAndNamed) {
  put("config/short.dat", "short.dat");  // three lines
  const Outcome outcome = run({"short.dat"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
  EXPECT_EQ(outcome.err,
            "vornik: configuration file \"short.dat\" ends in line 3, before line 13: what is "
            "missing reads as zero bits, default digits and byte 255 in the texts\n");
  EXPECT_TRUE(fs::exists(dir_ / "vornik.out"));
}

TEST_F(Vornik, WrongArgumentCountPrintsTheUsage) {
  // The file exists, so the usage in the three-argument case can come from nothing but the number
  // of arguments.
  put("config/station.dat", "vornik.dat");
  // One and two arguments are the accepted forms, so none and three are the nearest wrong counts.
  // The first element has its type written out because the compiler cannot deduce the list's
  // element type from a bare brace list.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"vornik.dat", "vornik.dat", "vornik.dat"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, expected("console_usage.txt"));
    EXPECT_EQ(outcome.err, "");
    EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
  }
}

// The banner is expected in all four cases, so it is printed before the files are opened. The
// third case pairs a missing configuration with an existing second file, and the message must name
// the configuration.
TEST_F(Vornik, FilesThatCannotBeUsedEndTheRunWithStatusOne) {
  put("config/station.dat", "vornik.dat");
  // Linux lets a directory be opened for reading and refuses only the read itself, so a folder
  // needs a case of its own beside the missing file.
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"missing.dat"},
       "vornik: cannot open configuration file \"missing.dat\": No such file or directory\n"},
      {{"folder"}, "vornik: cannot open configuration file \"folder\": Is a directory\n"},
      {{"missing.dat", "vornik.dat"},
       "vornik: cannot open configuration file \"missing.dat\": No such file or directory\n"},
      {{"vornik.dat", "missing.out"},
       "vornik: cannot open bit file \"missing.out\": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1) << c.args[0];
    EXPECT_EQ(outcome.out, expected("console_banner.txt"));
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
  }
}

TEST_F(Vornik, ADumpThatCannotBeCreatedEndsTheRunWithStatusOne) {
  put("config/station.dat", "vornik.dat");
  fs::create_directory(dir_ / "vornik.out");
  const Outcome outcome = run({"vornik.dat"});
  EXPECT_EQ(outcome.status, 1);
  // Decided before anything is written: the encoder is not loaded with a page whose dump
  // cannot be kept.
  EXPECT_EQ(outcome.out, expected("console_banner.txt"));
  // The simulated encoder keeps its memory in encoder.eep, so a missing file here shows that
  // nothing was loaded.
  EXPECT_FALSE(fs::exists(dir_ / "encoder.eep"));
  EXPECT_EQ(outcome.err, "vornik: cannot create dump file \"vornik.out\": Is a directory\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "vornik.out"));
}

// The names in the scratch directory, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives its entries in no particular order; sorted, they can be compared with
  // a written-out list. Names that start with a dot are included too, but .stdin is gone by then
  // because finish() removes it.
  std::sort(names.begin(), names.end());
  return names;
}

// Writing through a link would change or create a file elsewhere, and opening a pipe for writing
// can block until a reader comes. run() sets no time limit, so a program that blocked there would
// hang the test.
TEST_F(Vornik, ADumpNameThatIsNotARegularFileIsNotWrittenThrough) {
  put("config/station.dat", "vornik.dat");
  fs::create_directory(dir_ / "elsewhere");
  std::ofstream(dir_ / "elsewhere" / "victim") << "not a dump";
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*make)(const fs::path& name);
    std::string reason;
  };
  const Case cases[] = {
      {"symbolic link", [](const fs::path& name) { fs::create_symlink("elsewhere/victim", name); },
       "is a symbolic link, not a regular file"},
      {"dangling symbolic link",
       [](const fs::path& name) { fs::create_symlink("elsewhere/new", name); },
       "is a symbolic link, not a regular file"},
      {"named pipe", [](const fs::path& name) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); },
       "is a named pipe, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(dir_ / "vornik.out");
    const Outcome outcome = run({"vornik.dat"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, expected("console_banner.txt"));
    EXPECT_EQ(outcome.err, "vornik: cannot create dump file \"vornik.out\": " + c.reason + "\n");
    EXPECT_EQ(file_text(dir_ / "elsewhere" / "victim"), "not a dump");
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "new"));
    // symlink_status looks at the name itself. fs::status would follow the first link and report
    // the regular file behind it.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(dir_ / "vornik.out")));
    // The list has no encoder.eep and no temporary: the refusal came before the load and before
    // any new file was begun.
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"elsewhere", "vornik.dat", "vornik.out"}));
    // This removes the link or the pipe and not what a link points to. The name must be free,
    // since creating a link or a pipe fails on an existing one.
    fs::remove(dir_ / "vornik.out");
  }
}

// "ulimit -f": the dump (2444 bytes) or also the memory (512) cannot be written in full.
TEST_F(Vornik, AWriteThatFailsLeavesTheOldFileAsItWas) {
  put("config/station.dat", "vornik.dat");
  std::string memory(512, '\0');
  // The bytes step by 3 and wrap at 256: byte 85 is 255, byte 86 is 258 - 256 = 2. A changing
  // pattern makes a memory that was cleared or partly rewritten differ from the old one.
  for (int i = 0; i < 512; ++i) memory[i] = static_cast<char>(i * 3);
  struct Case {
    rlim_t limit;
    std::string console;
    std::string err;
  };
  const std::string loading =
      expected("console_banner.txt") + "\nChecking CPU speed... N\nLoading...";
  // A limit of 1000 lies between the two sizes, so the 512 bytes of memory are saved, "OK" is
  // printed and only the dump fails. A limit of 300 is below both, so both messages appear and
  // "OK" does not.
  const Case cases[] = {
      {1000, loading + " OK\n\n",
       "vornik: cannot write dump file \"vornik.out\": File too large\n"},
      {300, loading + "\n",
       "vornik: encoder.eep: cannot save the encoder memory: File too large\n"
       "vornik: cannot write dump file \"vornik.out\": File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // Both files are made anew in each round, because the round with limit 1000 saves the memory.
    // The limit is set in the child process, so these writes of the test are not bound by it.
    std::ofstream(dir_ / "vornik.out") << "earlier dump";
    std::ofstream(dir_ / "encoder.eep", std::ios::binary) << memory;
    file_size_limit = c.limit;
    const Outcome outcome = run({"vornik.dat"});
    // Writing past the limit raises SIGXFSZ, which by default ends the process. An ordinary status
    // 1 with a message therefore needs a run that survives that signal.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(without_count(outcome.out), c.console);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(file_text(dir_ / "vornik.out"), "earlier dump");
    // With limit 1000 the memory was saved, so its old bytes are expected only in the round with
    // limit 300.
    if (c.limit < 512) {
      EXPECT_EQ(file_text(dir_ / "encoder.eep"), memory);
    }
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"encoder.eep", "vornik.dat", "vornik.out"}))
        << "no temporary left";
  }
}

// Written anew and renamed over the old one, each file still has the permissions it had.
TEST_F(Vornik, AReplacedFileKeepsItsPermissions) {
  put("config/station.dat", "vornik.dat");
  std::ofstream(dir_ / "vornik.out") << "earlier dump";
  std::ofstream(dir_ / "encoder.eep", std::ios::binary) << std::string(512, '\xFF');
  const struct {
    const char* name;
    fs::perms perms;
  } files[] = {{"vornik.out", static_cast<fs::perms>(0640)},
               {"encoder.eep", static_cast<fs::perms>(0600)}};
  // The modes are set explicitly because those of a newly created file depend on the umask of
  // whoever runs the test.
  for (const auto& file : files) fs::permissions(dir_ / file.name, file.perms);
  const Outcome outcome = run({"vornik.dat"});
  EXPECT_EQ(outcome.status, 0);
  // The new content shows that the dump really was replaced; on an untouched file the unchanged
  // permissions would prove nothing.
  EXPECT_EQ(file_text(dir_ / "vornik.out"), expected("station.out"));
  for (const auto& file : files) {
    EXPECT_EQ(fs::status(dir_ / file.name).permissions(), file.perms) << file.name;
  }
}

// A dump or an encoder memory that the user has made read-only is not replaced behind their back
// (without any write permission, not even for root), and the one rule for both is decided before
// anything is written: the other file is not touched and nothing is loaded.
TEST_F(Vornik, AWriteProtectedDumpOrMemoryIsLeftAsItWasAndNothingIsLoaded) {
  put("config/station.dat", "vornik.dat");
  const std::string memory(512, '\x5A');
  struct Case {
    const char* protected_file;
    std::string err;
  };
  const Case cases[] = {
      {"vornik.out", "vornik: cannot create dump file \"vornik.out\": Permission denied\n"},
      {"encoder.eep", "vornik: encoder.eep: cannot save the encoder memory: Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protected_file);
    std::ofstream(dir_ / "vornik.out") << "earlier dump";
    std::ofstream(dir_ / "encoder.eep", std::ios::binary) << memory;
    fs::permissions(dir_ / c.protected_file, static_cast<fs::perms>(0444));
    const Outcome outcome = run({"vornik.dat"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.err);
    // The run must stop before it announces the load, whichever of the two files is protected.
    EXPECT_EQ(outcome.out.find("Loading"), std::string::npos) << outcome.out;
    EXPECT_EQ(file_text(dir_ / "vornik.out"), "earlier dump");
    EXPECT_EQ(file_text(dir_ / "encoder.eep"), memory);
    EXPECT_EQ(fs::status(dir_ / c.protected_file).permissions(), static_cast<fs::perms>(0444));
    EXPECT_EQ(names_in(dir_),
              (std::vector<std::string>{"encoder.eep", "vornik.dat", "vornik.out"}));
    // The next round writes both files again through ofstream, which an ordinary user cannot do on
    // a file of mode 0444.
    fs::permissions(dir_ / c.protected_file, static_cast<fs::perms>(0644));
  }
}

TEST_F(Vornik, TheTemporariesOfAKilledRunAreRemovedByTheNext) {
  put("config/station.dat", "vornik.dat");
  // 999999999 is above every process number Linux gives.
  for (const char* name : {"vornik.out.999999999.tmp", "encoder.eep.999999999.tmp"}) {
    std::ofstream(dir_ / name) << "half";
  }
  // A process that still runs (this test) keeps its own; other names are not touched.
  const std::string alive = "vornik.out." + std::to_string(getpid()) + ".tmp";
  // The two fixed names have no process number in the middle: "12x" is not all digits and the last
  // name has no such part. A looser match on the .tmp ending would delete them.
  for (const std::string& name :
       {alive, std::string("vornik.out.12x.tmp"), std::string("vornik.out.tmp")}) {
    std::ofstream(dir_ / name) << "kept";
  }
  const Outcome outcome = run({"vornik.dat"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  // Besides the three kept names, this lists the configuration and the two files the run itself
  // makes. The two temporaries with number 999999999 must be gone.
  std::vector<std::string> left = {"encoder.eep", "vornik.dat",         "vornik.out",
                                   alive,         "vornik.out.12x.tmp", "vornik.out.tmp"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names_in(dir_), left);
}

TEST(Banner, TwoLinesOf44Characters) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  copyright(out);
  // A stream that has just been written must be repositioned before it is read, and the reading
  // has to begin at the first byte.
  std::rewind(out);
  // The expected text has 1 + 45 + 45 = 91 bytes, so 200 leave room for surplus output to be seen.
  // The resize then cuts the string to what was read.
  std::string text(200, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  EXPECT_EQ(text,
            "\nBuilds RDS groups 0A, 2A, 4A with checkwords\n"
            "and programs them into the encoder's memory.\n");
  // The program holds the lines only scrambled.
  const std::string program = file_text(VORNIK_BIN);
  EXPECT_EQ(program.find("Builds RDS"), std::string::npos);
  EXPECT_EQ(program.find("encoder's memory"), std::string::npos);
}

}  // namespace
}  // namespace vornik
