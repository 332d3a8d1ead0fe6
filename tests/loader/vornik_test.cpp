// The built vornik, run on fixture files in a scratch directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "banner.h"

namespace vornik {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class Vornik : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "vornik_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Copies a fixture into the scratch directory under `name`.
  void put(const std::string& fixture, const std::string& name) {
    fs::copy_file(fs::path(FIXTURES) / fixture, dir_ / name);
  }

  // Runs vornik in the scratch directory with these arguments.
  Outcome run(const std::vector<std::string>& args) {
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv{const_cast<char*>(VORNIK_BIN)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      if (chdir(dir_.c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout) ||
          !std::freopen(err.c_str(), "w", stderr)) {
        _exit(127);
      }
      execv(VORNIK_BIN, argv.data());
      _exit(127);
    }
    Outcome outcome;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    outcome.status = WEXITSTATUS(status);
    outcome.out = file_text(out);
    outcome.err = file_text(err);
    fs::remove(out);
    fs::remove(err);
    return outcome;
  }

  std::string expected(const std::string& name) {
    return file_text(fs::path(FIXTURES) / "expected" / name);
  }

  fs::path dir_;
};

TEST_F(Vornik, ConfigurationPathWritesTheDump) {
  for (const char* fixture : {"config/station.dat", "config/station_lf.dat"}) {
    put(fixture, "vornik.dat");
    const Outcome outcome = run({"vornik.dat"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, expected("console_config.txt"));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(file_text(dir_ / "vornik.out"), expected("station.out")) << fixture;
    fs::remove(dir_ / "vornik.dat");
  }
}

TEST_F(Vornik, ConfigurationPathReplacesAnOldDump) {
  put("config/limits.dat", "limits.dat");
  std::ofstream(dir_ / "vornik.out") << std::string(5000, 'x');
  EXPECT_EQ(run({"limits.dat"}).status, 0);
  EXPECT_EQ(file_text(dir_ / "vornik.out"), expected("limits.out"));
}

TEST_F(Vornik, DirectLoadWritesNoDump) {
  put("config/station.dat", "vornik.dat");
  put("bitfile/separated.txt", "bits.txt");
  std::ofstream(dir_ / "vornik.out") << "earlier dump";
  const Outcome outcome = run({"vornik.dat", "bits.txt"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, expected("console_banner.txt"));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(file_text(dir_ / "vornik.out"), "earlier dump");
}

TEST_F(Vornik, DirectLoadReadsOnlyTheFirstLinesOfTheConfiguration) {
  put("config/short.dat", "short.dat");
  put("bitfile/station.out", "bits.out");
  const Outcome outcome = run({"short.dat", "bits.out"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
}

TEST_F(Vornik, WrongArgumentCountPrintsTheUsage) {
  put("config/station.dat", "vornik.dat");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"vornik.dat", "vornik.dat", "vornik.dat"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, expected("console_usage.txt"));
    EXPECT_EQ(outcome.err, "");
    EXPECT_FALSE(fs::exists(dir_ / "vornik.out"));
  }
}

TEST_F(Vornik, FilesThatCannotBeUsedEndTheRunWithStatusOne) {
  put("config/station.dat", "vornik.dat");
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"missing.dat"},
       "vornik: cannot open configuration file \"missing.dat\": No such file or directory\n"},
      {{"folder"}, "vornik: cannot read configuration file \"folder\": Is a directory\n"},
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
  EXPECT_EQ(outcome.out, expected("console_config.txt"));
  EXPECT_EQ(outcome.err, "vornik: cannot create dump file \"vornik.out\": Is a directory\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "vornik.out"));
}

TEST(Banner, TwoLinesOf44Characters) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  copyright(out);
  std::rewind(out);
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
