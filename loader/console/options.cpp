#include "console/options.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/command_line.h"
#include "version.h"

namespace vornik {

namespace {

constexpr station::Choice<ClockTime> kClockTimes[] = {{"local", ClockTime::kLocal},
                                                      {"utc", ClockTime::kUtc}};
constexpr station::Choice<TextCharset> kCharsets[] = {{"cp437", TextCharset::kCp437},
                                                      {"rds", TextCharset::kRds}};

}  // namespace

CommandLine parse_command_line(std::span<const char* const> args) {
  CommandLine command;
  bool help = false;
  bool version = false;
  const station::OptionRule rules[] = {
      station::ChoiceRule<ClockTime>("clock", 0, kClockTimes, command.options.clock),
      station::ChoiceRule<TextCharset>("charset", 0, kCharsets, command.options.charset),
      station::FlagRule("help", 'h', help, true),
      station::FlagRule("version", 'V', version, true),
  };
  const std::vector<std::string> words(args.begin(), args.end());
  station::ReadArguments read = station::ReadOptions(words, rules);
  if (!read.mistake.empty()) {
    command.action = CommandLine::Action::kBad;
    command.error = std::move(read.mistake);
  } else if (help) {
    command.action = CommandLine::Action::kHelp;
  } else if (version) {
    command.action = CommandLine::Action::kVersion;
  } else {
    command.files = std::move(read.operands);
  }
  return command;
}

void print_usage(std::FILE* out) {
  std::fputs("\nUsage: vornik (file1) [(file2)]\n\n", out);
  std::fputs("       (file1) - configuration file\n", out);
  std::fputs("       (file2) - rds data file for direct loading\n\n", out);
}

void print_help(std::FILE* out) {
  print_usage(out);
  std::fputs(
      "Options, before or after the files (\"--\" ends them):\n"
      "  --clock=local|utc    clock-time group: the PC's local time with offset 0 (local, the\n"
      "                       default) or UTC with this machine's local time offset (utc)\n"
      "  --charset=cp437|rds  PS and radiotext: the bytes as stored (cp437, the default) or\n"
      "                       converted to the RDS character set (rds)\n"
      "  -h, --help           this text\n"
      "  -V, --version        the program's name and version\n",
      out);
}

void print_version(std::FILE* out) { std::fputs("vornik " STATION_VERSION "\n", out); }

}  // namespace vornik
