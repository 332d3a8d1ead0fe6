#include "console/options.h"

#include <getopt.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "version.h"

namespace vornik {

namespace {

constexpr int kClockOption = 256;
constexpr int kCharsetOption = 257;
constexpr int kReadyTimeoutOption = 258;
constexpr int kNoCalibrationOption = 259;

// The longest --ready-timeout, a day.
constexpr double kLongestTimeout = 86400;

// "15", "0.5": a number of seconds with at most three decimals, above 0.
std::optional<std::chrono::milliseconds> seconds_value(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
      text.find('.') != text.rfind('.') || text.front() == '.' || text.back() == '.') {
    return std::nullopt;
  }
  const std::size_t point = text.find('.');
  if (point != std::string::npos && text.size() - point - 1 > 3) return std::nullopt;
  const double seconds = std::strtod(text.c_str(), nullptr);
  if (seconds <= 0 || seconds > kLongestTimeout) return std::nullopt;
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}

constexpr std::string_view kHelpHint = "; see 'vornik --help'";

const option kLongOptions[] = {
    {"clock", required_argument, nullptr, kClockOption},
    {"charset", required_argument, nullptr, kCharsetOption},
    {"ready-timeout", required_argument, nullptr, kReadyTimeoutOption},
    {"no-calibration", no_argument, nullptr, kNoCalibrationOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

CommandLine bad(std::string message) {
  CommandLine command;
  command.action = CommandLine::Action::kBad;
  command.error = "vornik: " + std::move(message) + std::string(kHelpHint);
  return command;
}

// The message for what getopt_long refused (`c` ':' or '?'). A long option takes its whole
// argument, which is then the one before `optind`; -h and -V never fail, so any other refused
// short option is unknown.
CommandLine refused(int c, const std::vector<char*>& argv) {
  // A long option without a short form reports its own code, 256 and above.
  const bool long_option =
      c == ':' || optopt == 0 || optopt == 'h' || optopt == 'V' || optopt >= kClockOption;
  if (!long_option) {
    return bad("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
  }
  const std::string_view word = argv[static_cast<std::size_t>(optind - 1)];
  const std::string name(word.substr(0, word.find('=')));
  if (c == ':') return bad("option '" + name + "' needs a value");
  if (optopt != 0) return bad("option '" + name + "' takes no value");
  return bad("unknown option '" + std::string(word) + "'");
}

}  // namespace

CommandLine parse_command_line(std::span<const char* const> args) {
  // getopt_long reorders its argument vector and keeps its place in globals: it gets a copy,
  // and starts afresh (optind 0) on every call.
  std::vector<std::string> words{"vornik"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  CommandLine command;
  optind = 0;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv.data(), ":hV", kLongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        command.action = CommandLine::Action::kHelp;
        return command;
      case 'V':
        command.action = CommandLine::Action::kVersion;
        return command;
      case kClockOption: {
        const std::string_view value = optarg;
        if (value == "local") {
          command.options.clock = ClockTime::kLocal;
        } else if (value == "utc") {
          command.options.clock = ClockTime::kUtc;
        } else {
          return bad("bad value '" + std::string(value) + "' for --clock (local or utc)");
        }
        break;
      }
      case kCharsetOption: {
        const std::string_view value = optarg;
        if (value == "cp437") {
          command.options.charset = TextCharset::kCp437;
        } else if (value == "rds") {
          command.options.charset = TextCharset::kRds;
        } else {
          return bad("bad value '" + std::string(value) + "' for --charset (cp437 or rds)");
        }
        break;
      }
      case kReadyTimeoutOption: {
        const std::string value = optarg;
        command.options.ready_timeout = seconds_value(value);
        if (!command.options.ready_timeout) {
          return bad("bad value '" + value +
                     "' for --ready-timeout (seconds above 0, at most 86400)");
        }
        break;
      }
      case kNoCalibrationOption:
        command.options.calibrate = false;
        break;
      default:
        return refused(c, argv);
    }
  }
  for (int i = optind; i < argc; ++i) command.files.emplace_back(argv[i]);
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
      "  --ready-timeout=SECONDS  give up when no ready pulse has come from the encoder\n"
      "                       within SECONDS (status 4); without it the wait lasts until Esc\n"
      "  --no-calibration     no CPU speed check: each bus step is timed by the clock alone\n"
      "  -h, --help           this text\n"
      "  -V, --version        the program's name and version\n",
      out);
}

void print_version(std::FILE* out) { std::fputs("vornik " STATION_VERSION "\n", out); }

}  // namespace vornik
