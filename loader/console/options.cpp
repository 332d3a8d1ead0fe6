#include "console/options.h"

#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/command_line.h"
#include "common/gpio.h"
#include "version.h"

namespace vornik {

namespace {

constexpr station::Choice<ClockTime> kClockTimes[] = {{"local", ClockTime::kLocal},
                                                      {"utc", ClockTime::kUtc}};
constexpr station::Choice<TextCharset> kCharsets[] = {{"cp437", TextCharset::kCp437},
                                                      {"rds", TextCharset::kRds}};

constexpr station::Choice<const char*> kLinks[] = {
    {"ppdev", "ppdev"}, {"gpio", "gpio"}, {"sim", "sim"}};
constexpr station::Choice<const char*> kReadyLevels[] = {{"normal", "normal"},
                                                         {"inverted", "inverted"}};

// An option whose value is one of `choices`, kept as its text in `target`.
station::OptionRule text_choice(std::string_view name,
                                std::span<const station::Choice<const char*>> choices,
                                std::optional<std::string>& target) {
  return {name, 0, station::Alternatives(choices), [choices, &target](std::string_view value) {
            const std::optional<const char*> chosen = station::Chosen(choices, value);
            if (chosen) target = *chosen;
            return chosen.has_value();
          }};
}

// The longest --ready-timeout, a day.
constexpr double kLongestTimeout = 86400;

// "15", "0.5": a number of seconds with at most three decimals, above 0.
std::optional<std::chrono::milliseconds> seconds_value(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
      text.find('.') != text.rfind('.') || text.front() == '.' || text.back() == '.') {
    return std::nullopt;
  }
  const std::size_t point = text.find('.');
  if (point != std::string_view::npos && text.size() - point - 1 > 3) return std::nullopt;
  const double seconds = std::strtod(std::string(text).c_str(), nullptr);
  if (seconds <= 0 || seconds > kLongestTimeout) return std::nullopt;
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}

// A descriptor number: decimal digits, at most the largest int.
std::optional<int> descriptor_value(std::string_view text) {
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const long long number = std::stoll(std::string(text));
  if (number > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(number);
}

}  // namespace

CommandLine parse_command_line(std::span<const char* const> args) {
  CommandLine command;
  bool help = false;
  bool version = false;
  bool no_calibration = false;
  const station::OptionRule rules[] = {
      station::ChoiceRule<ClockTime>("clock", 0, kClockTimes, command.options.clock),
      station::ChoiceRule<TextCharset>("charset", 0, kCharsets, command.options.charset),
      station::OptionRule{"ready-timeout", 0, "a number of seconds above 0 and at most 86400",
                          [&command](std::string_view value) {
                            command.options.ready_timeout = seconds_value(value);
                            return command.options.ready_timeout.has_value();
                          }},
      station::FlagRule("no-calibration", 0, no_calibration),
      text_choice("link", kLinks, command.options.link),
      station::OptionRule{"gpio", 0, "the chip and its lines, CHIP:CLOCK,DATA,READY",
                          [&command](std::string_view value) {
                            if (!station::parse_gpio_wiring(value)) return false;
                            command.options.gpio = std::string(value);
                            return true;
                          }},
      text_choice("gpio-ready", kReadyLevels, command.options.gpio_ready),
      station::OptionRule{"config-fd", 0, "a descriptor number",
                          [&command](std::string_view value) {
                            command.options.config_fd = descriptor_value(value);
                            return command.options.config_fd.has_value();
                          }},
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
    command.options.calibrate = !no_calibration;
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
      "  --ready-timeout=SECONDS  give up when no ready pulse has come from the encoder\n"
      "                       within SECONDS (status 4); without it the wait lasts until Esc\n"
      "  --no-calibration     no CPU speed check: each bus step is timed by the clock alone\n"
      "  --link=ppdev|gpio|sim  the encoder's link, in place of VORNIK_LINK\n"
      "  --gpio=CHIP:CLOCK,DATA,READY  the GPIO link's chip and lines, in place of\n"
      "                       VORNIK_GPIO (such as gpiochip0:17,27,22)\n"
      "  --gpio-ready=normal|inverted  the GPIO ready line high while ready (normal) or\n"
      "                       low (inverted), in place of VORNIK_GPIO_READY\n"
      "  --config-fd=N        read the configuration from the open descriptor N that\n"
      "                       the editor passes on, file1 naming it (for the editor's use)\n"
      "  -h, --help           this text\n"
      "  -V, --version        the program's name and version\n",
      out);
}

// Joined at compile time, so STATION_VERSION must be a string literal.
void print_version(std::FILE* out) { std::fputs("vornik " STATION_VERSION "\n", out); }

}  // namespace vornik
