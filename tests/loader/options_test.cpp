// The loader's command line: options, file names and the messages for unusable options.
#include "console/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "version.h"

namespace vornik {
namespace {

// Parses the words alone: no program name goes in front, so the first word already counts as an
// option or a file. The pointers in args borrow from words and hold only until the call returns.
CommandLine parse(const std::vector<std::string>& words) {
  std::vector<const char*> args;
  for (const std::string& word : words) args.push_back(word.c_str());
  return parse_command_line(args);
}

using Action = CommandLine::Action;
using Files = std::vector<std::string>;

TEST(CommandLineOptions, OptionsAndFilesInAnyOrder) {
  // Names the first two options; the rest keep their defaults, as they do where a case gives {}.
  // The case that ends in --clock=local and --charset=cp437 also expects {}, which pins those two
  // as the defaults.
  const LoaderOptions utc_rds{ClockTime::kUtc, TextCharset::kRds};
  const struct {
    std::vector<std::string> words;
    LoaderOptions options;
    Files files;
  } cases[] = {
      {{}, {}, {}},
      {{"vornik.dat"}, {}, {"vornik.dat"}},
      {{"a", "b", "c"}, {}, {"a", "b", "c"}},  // the count is the run's to judge
      {{"--clock=utc", "--charset=rds", "vornik.dat"}, utc_rds, {"vornik.dat"}},
      {{"vornik.dat", "--charset=rds", "bits.out", "--clock=utc"},
       utc_rds,
       {"vornik.dat", "bits.out"}},
      {{"--clock", "utc", "--charset", "rds", "vornik.dat"}, utc_rds, {"vornik.dat"}},
      {{"--clock=utc", "--clock=local", "--charset=rds", "--charset=cp437"}, {}, {}},  // last wins
      {{"--cl=utc", "--ch=rds", "x"}, utc_rds, {"x"}},  // unambiguous abbreviations
      // "--" ends the options: what follows is a file name, however it looks.
      {{"--", "--help"}, {}, {"--help"}},
      {{"--clock=utc", "--", "-x", "--charset=rds"}, {ClockTime::kUtc}, {"-x", "--charset=rds"}},
      {{"-", "vornik.dat"}, {}, {"-", "vornik.dat"}},
  };
  // The options are compared as one value, so a word that sets the wrong option fails as surely as
  // one that sets nothing. The words are printed with a mismatch because the table's rows have no
  // names.
  for (const auto& c : cases) {
    const CommandLine command = parse(c.words);
    EXPECT_EQ(command.action, Action::kRun) << command.error;
    EXPECT_EQ(command.options, c.options) << testing::PrintToString(c.words);
    EXPECT_EQ(command.files, c.files) << testing::PrintToString(c.words);
  }
}

// The scan stops at the first word that decides the outcome. With --help before --bogus the bad
// option is never reached; the other way round the parse has already failed and the help is not
// offered. A file name in front decides nothing.
TEST(CommandLineOptions, HelpAndVersion) {
  const struct {
    std::vector<std::string> words;
    Action action;
  } cases[] = {
      {{"--help"}, Action::kHelp},
      {{"-h"}, Action::kHelp},
      {{"vornik.dat", "--help"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"-V"}, Action::kVersion},
      {{"--version", "--help"}, Action::kVersion},  // the first one decides
      {{"--help", "--bogus"}, Action::kHelp},
      {{"--bogus", "--help"}, Action::kBad},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.words).action, c.action) << testing::PrintToString(c.words);
  }
}

TEST(CommandLineOptions, UnusableOptionsNameThemselves) {
  // What is wrong; main puts the program's name before it and the pointer to --help after it.
  const struct {
    std::vector<std::string> words;
    // The option is named without its value, so --bogus=1 is reported as '--bogus', and a cluster
    // of short options by the letter that failed, so -xV gives '-x'. An abbreviation that fits two
    // options counts as unknown.
    std::string error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"vornik.dat", "--bogus=1"}, "unknown option '--bogus'"},
      {{"-x", "vornik.dat"}, "unknown option '-x'"},
      {{"--charset=rds", "-xV"}, "unknown option '-x'"},
      {{"--c=utc"}, "unknown option '--c'"},  // clock or charset
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--clock"}, "option '--clock' needs a value"},
      {{"--clock=gmt"}, "--clock: 'gmt' is not local or utc"},
      {{"--clock="}, "--clock: '' is not local or utc"},
      {{"--charset=UTF-8", "vornik.dat"}, "--charset: 'UTF-8' is not cp437 or rds"},
      {{"--no-calibration=1"}, "option '--no-calibration' takes no value"},
      {{"--ready-timeout"}, "option '--ready-timeout' needs a value"},
      {{"--link=lpt1"}, "--link: 'lpt1' is not ppdev, gpio or sim"},
      {{"--gpio=gpiochip0:17,27"},
       "--gpio: 'gpiochip0:17,27' is not the chip and its lines, CHIP:CLOCK,DATA,READY"},
      {{"--gpio=gpiochip0:17,,22"},
       "--gpio: 'gpiochip0:17,,22' is not the chip and its lines, CHIP:CLOCK,DATA,READY"},
      {{"--gpio-ready=low"}, "--gpio-ready: 'low' is not normal or inverted"},
      {{"--config-fd"}, "option '--config-fd' needs a value"},
      {{"--config-fd=", "vornik.dat"}, "--config-fd: '' is not a descriptor number"},
      {{"--config-fd=-1", "vornik.dat"}, "--config-fd: '-1' is not a descriptor number"},
      {{"--config-fd=3x", "vornik.dat"}, "--config-fd: '3x' is not a descriptor number"},
      {{"--config-fd=4294967299"}, "--config-fd: '4294967299' is not a descriptor number"},
  };
  // The last row guards against narrowing: 4294967299 is 2^32 + 3, which cut to 32 bits would pass
  // for descriptor 3. The row with two commas in --gpio has the right number of fields, but an
  // empty one is refused too.
  for (const auto& c : cases) {
    const CommandLine command = parse(c.words);
    EXPECT_EQ(command.action, Action::kBad) << testing::PrintToString(c.words);
    EXPECT_EQ(command.error, c.error);
  }
}

TEST(CommandLineOptions, EveryParseStartsAfresh) {
  // getopt_long keeps its place between calls unless told otherwise.
  EXPECT_EQ(parse({"--clock=utc", "a"}).files, Files{"a"});
  // A parse that breaks off at a bad option is the harder case, since it leaves words unread. The
  // next parse must still begin at its own first word.
  EXPECT_EQ(parse({"-x"}).action, Action::kBad);
  const CommandLine again = parse({"--charset=rds", "b"});
  EXPECT_EQ(again.action, Action::kRun);
  EXPECT_EQ(again.files, Files{"b"});
  // The utc of the first parse must not live on in a later one that does not name a clock.
  EXPECT_EQ(again.options.clock, ClockTime::kLocal);
}

// Runs one of the print functions on a stream in memory and returns what it wrote.
std::string printed(void (*print)(std::FILE*)) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  print(out);
  // open_memstream brings text and size up to date only on a flush or a close, so the close has to
  // come before they are read. The buffer then belongs to the caller, who frees it once it is
  // copied.
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

TEST(CommandLineOptions, TheReadyTimeoutAndTheCalibration) {
  using std::chrono::milliseconds;
  const struct {
    std::vector<std::string> words;
    // Empty when the option is not given, which differs from any time that can be given, since 0
    // is refused. Seconds become whole milliseconds: 0.25 gives 250, and 0.001 gives 1, the least
    // accepted.
    std::optional<milliseconds> timeout;
    bool calibrate;
  } cases[] = {
      {{"vornik.dat"}, std::nullopt, true},
      {{"--ready-timeout=15", "vornik.dat"}, milliseconds(15000), true},
      {{"--ready-timeout", "0.25", "--no-calibration", "vornik.dat"}, milliseconds(250), false},
      {{"vornik.dat", "--no-calibration"}, std::nullopt, false},
      {{"--ready-timeout=86400"}, milliseconds(86'400'000), true},
      {{"--ready-timeout=0.001"}, milliseconds(1), true},
  };
  for (const auto& c : cases) {
    const CommandLine command = parse(c.words);
    // Ends the test at the first refused row, as the options of a failed parse would say nothing
    // about the values.
    ASSERT_EQ(command.action, Action::kRun) << command.error;
    EXPECT_EQ(command.options.ready_timeout, c.timeout) << testing::PrintToString(c.words);
    EXPECT_EQ(command.options.calibrate, c.calibrate) << testing::PrintToString(c.words);
  }
  // Zero in any spelling, a sign, an exponent and a bare point on either side are refused. 86400.5
  // is just over the limit, and 1.2345 has a fourth decimal, finer than a millisecond.
  for (const char* bad : {"0", "0.0", "-1", "86400.5", "1.2345", "1e3", ".5", "5.", "", "ten"}) {
    const CommandLine command = parse({std::string("--ready-timeout=") + bad});
    EXPECT_EQ(command.action, Action::kBad) << bad;
    EXPECT_EQ(command.error, std::string("--ready-timeout: '") + bad +
                                 "' is not a number of seconds above 0 and at most 86400");
  }
}

TEST(CommandLineOptions, TheLinkOptionsStandInForTheirVariables) {
  using Text = std::optional<std::string>;
  const struct {
    std::vector<std::string> words;
    // Empty means that the option was not given. The text is kept as typed, line names such as
    // GPIO17 as well as plain numbers, and --gpio is accepted beside --link=ppdev: the parse does
    // not weigh one option against another.
    Text link, gpio, gpio_ready;
  } cases[] = {
      {{"vornik.dat"}, {}, {}, {}},
      {{"--link=sim", "vornik.dat"}, "sim", {}, {}},
      {{"--link", "gpio", "--gpio=gpiochip0:GPIO17,GPIO27,GPIO22", "--gpio-ready=inverted"},
       "gpio",
       "gpiochip0:GPIO17,GPIO27,GPIO22",
       "inverted"},
      {{"vornik.dat", "--gpio", "/dev/gpiochip1:0,1,2", "--link=ppdev"},
       "ppdev",
       "/dev/gpiochip1:0,1,2",
       {}},
  };
  for (const auto& c : cases) {
    const CommandLine command = parse(c.words);
    ASSERT_EQ(command.action, Action::kRun) << command.error;
    EXPECT_EQ(command.options.link, c.link) << testing::PrintToString(c.words);
    EXPECT_EQ(command.options.gpio, c.gpio) << testing::PrintToString(c.words);
    EXPECT_EQ(command.options.gpio_ready, c.gpio_ready) << testing::PrintToString(c.words);
  }
}

TEST(CommandLineOptions, HelpIsTheUsageWithTheOptions) {
  const std::string usage = printed(print_usage);
  EXPECT_EQ(usage,
            "\nUsage: vornik (file1) [(file2)]\n\n"
            "       (file1) - configuration file\n"
            "       (file2) - rds data file for direct loading\n\n");
  const std::string help = printed(print_help);
  // The help must open with the very text of the usage. If it were shorter, substr would return
  // what there is and the comparison would fail without throwing.
  EXPECT_EQ(help.substr(0, usage.size()), usage);
  // Only the presence of each option's form is checked, so descriptions and their order can change
  // without touching this test.
  for (const char* option :
       {"--clock=local|utc", "--charset=cp437|rds", "--ready-timeout=SECONDS", "--no-calibration",
        "--link=ppdev|gpio|sim", "--gpio=CHIP:CLOCK,DATA,READY", "--gpio-ready=normal|inverted",
        "--config-fd=N", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(printed(print_version), std::string("vornik ") + STATION_VERSION + "\n");
}

}  // namespace
}  // namespace vornik
