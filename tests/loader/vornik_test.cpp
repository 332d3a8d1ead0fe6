// The built vornik, run on fixture files in a scratch directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "banner.h"
#include "vornik_runner.h"

namespace vornik {
namespace {

using Vornik = VornikRun;

TEST_F(Vornik, ConfigurationPathWritesTheDump) {
  for (const char* fixture : {"config/station.dat", "config/station_lf.dat"}) {
    put(fixture, "vornik.dat");
    const Outcome outcome = run({"vornik.dat"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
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
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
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
  EXPECT_EQ(without_count(outcome.out), expected("console_loaded.txt"));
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
