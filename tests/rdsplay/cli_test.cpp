// The player's command line: what it refuses, and how.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "air.h"

namespace rdsplay::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(PlayerCommandLine, WrongOptionsAreOneLineAndAPointerToHelpWithStatusTwo) {
  Station station;
  station.Load();
  // Each message is the start of the expected first line. The level case adds up to 0.8 + 0.3 =
  // 1.1, above full scale, though either value alone would fit.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"encoder.eep"}, "no output: give --output=FILE or --device=NAME"},
      {{"-o", "a.wav", "encoder.eep"}, "a file needs --seconds or --cycles"},
      {{"-o", "-", "-d", "null", "encoder.eep"}, "--output and --device exclude each other"},
      {{"-o", "a.wav", "--rate=96000", "--seconds=1", "encoder.eep"},
       "--rate: '96000' is not a sample rate from 128000 to 1000000 Hz"},
      {{"-o", "a.wav", "--seconds=0", "encoder.eep"},
       "--seconds: '0' is not a number of seconds above 0"},
      {{"-o", "a.wav", "--cycles=x", "encoder.eep"},
       "--cycles: 'x' is not a number of cycles above 0"},
      {{"-o", "a.wav", "--seconds=1", "--cycles=1", "encoder.eep"},
       "--seconds and --cycles exclude each other"},
      {{"-o", "a.wav", "--seconds=1", "--level=0.8", "--pilot=0.3", "encoder.eep"},
       "--level and --pilot together go beyond full scale"},
      {{"-o", "a.wav", "--seconds=1", "--level=0", "encoder.eep"},
       "--level: '0' is not a level above 0 and at most 1"},
      {{"-o", "a.wav", "--seconds=1", "--snr=loud", "encoder.eep"},
       "--snr: 'loud' is not a ratio in dB"},
      {{"-o", "a.wav", "--seconds=1"}, "no memory file given"},
      {{"-o", "a.wav", "--seconds=1", "encoder.eep", "vornik.out"}, "more than one memory file"},
      {{"--colour", "encoder.eep"}, "unknown option '--colour'"},
      {{"--follow=yes", "encoder.eep"}, "option '--follow' takes no value"},
      {{"encoder.eep", "--rate"}, "option '--rate' needs a value"},
  };
  for (const auto& c : cases) {
    const auto run = station.Run(RDSPLAY_BIN, c.args);
    // Status 2 marks a command line that is refused; files and devices that can't be used give 1,
    // as the next test checks.
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_THAT(run.err, StartsWith("rdsplay: " + c.message)) << run.err;
    EXPECT_THAT(run.err, EndsWith("\nTry 'rdsplay --help' for more information.\n"));
    // Exactly two line ends: the message and the pointer to help, with no second complaint and no
    // usage text.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    // A refusal must come before the output is opened. The station is shared by the cases, so a
    // file left by one would fail the later ones too.
    EXPECT_FALSE(fs::exists(station.dir() / "a.wav"));
  }
}

TEST(PlayerCommandLine, MemoryOrOutputThatCannotBeUsedIsNamedWithStatusOne) {
  Station station;
  station.Load();
  fs::create_directory(station.dir() / "folder");
  // Link targets are relative and resolve inside the station folder. Both planted links lead to
  // the configuration, so a player that followed one when writing would overwrite vornik.dat,
  // which the end of the test would notice.
  fs::create_symlink("encoder.eep", station.dir() / "link.eep");
  fs::create_symlink("vornik.dat", station.dir() / "planted.wav");
  fs::create_symlink("vornik.dat", station.dir() / "planted.raw");
  // The inputs are a missing file, a folder, a link and a file of the wrong content. The outputs
  // are the memory itself, a path whose parent doesn't exist, an unknown device and a link under
  // each of two extensions.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-o", "a.raw", "--seconds=1", "missing.eep"}, "missing.eep: cannot open: No such file"},
      {{"-o", "a.raw", "--seconds=1", "folder"}, "folder: is not a regular file"},
      {{"-o", "a.raw", "--seconds=1", "link.eep"}, "link.eep: is a symbolic link"},
      {{"-o", "a.raw", "--seconds=1", "vornik.dat"}, "vornik.dat: not a whole"},
      {{"-o", "encoder.eep", "--seconds=1", "encoder.eep"}, "encoder.eep: is the memory itself"},
      {{"-o", "folder/none/a.wav", "--seconds=1", "encoder.eep"},
       "folder/none/a.wav: cannot write"},
      {{"-d", "no-such-device", "--seconds=1", "encoder.eep"}, "no-such-device: cannot open"},
      {{"-o", "planted.wav", "--seconds=1", "encoder.eep"},
       "planted.wav: cannot write: is a symbolic link"},
      {{"-o", "planted.raw", "--seconds=1", "encoder.eep"},
       "planted.raw: cannot write: is a symbolic link"},
  };
  // Both files are read before the first run, so the comparison after the loop covers the whole
  // series of refused plays.
  const std::string memory = ReadAll(station.dir() / "encoder.eep");
  const std::string configuration = ReadAll(station.dir() / "vornik.dat");
  for (const auto& c : cases) {
    const auto run = station.Run(RDSPLAY_BIN, c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    // Looks for the message anywhere in the error output, so other lines may stand around it.
    EXPECT_THAT(run.err, HasSubstr("rdsplay: " + c.message)) << run.err;
  }
  // One case names encoder.eep as both input and output. Opening the output first would truncate
  // the memory before it was read, so the refusal has to come before any write.
  EXPECT_EQ(ReadAll(station.dir() / "encoder.eep"), memory) << "the memory is never written";
  EXPECT_EQ(ReadAll(station.dir() / "vornik.dat"), configuration) << "nor a link's target";
}

// Neither option needs a memory file or an output, so the station stays unloaded. Both texts are
// expected on standard output with status 0, unlike the refusals, which go to standard error.
TEST(PlayerCommandLine, HelpAndVersion) {
  Station station;
  const auto help = station.Run(RDSPLAY_BIN, {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--output", "--device", "--rate", "--seconds", "--cycles", "--level",
                             "--pilot", "--snr", "--follow"}) {
    EXPECT_THAT(help.out, HasSubstr(option));
  }
  const auto version = station.Run(RDSPLAY_BIN, {"-V"});
  EXPECT_EQ(version.status, 0);
  // Checks the program's name and the space after it, leaving the version itself open so that a
  // new release doesn't break the test.
  EXPECT_THAT(version.out, StartsWith("rdsplay "));
}

}  // namespace
}  // namespace rdsplay::test
