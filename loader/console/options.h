// The loader's command line: "vornik [OPTIONS] file1 [file2]".
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vornik {

enum class ClockTime {
  kLocal,  // the PC's local date and time with offset 0
  kUtc,    // the UTC date and time with this machine's local time offset
};

enum class TextCharset {
  kCp437,  // PS and radiotext bytes as stored
  kRds,    // converted from code page 437 glyphs to the RDS character set
};

struct LoaderOptions {
  ClockTime clock = ClockTime::kLocal;
  TextCharset charset = TextCharset::kCp437;
  // The longest wait for the encoder's ready edge; none waits until Esc.
  std::optional<std::chrono::milliseconds> ready_timeout{};
  // Whether the step's counting loop is sized against the system clock; without
  // it each step is timed by its floor on the monotonic clock alone.
  bool calibrate = true;
  // The link settings of the environment given on the command line instead, each in place of
  // its variable: --link for VORNIK_LINK, --gpio for VORNIK_GPIO, --gpio-ready for
  // VORNIK_GPIO_READY. Unset: the variable decides.
  std::optional<std::string> link{};
  std::optional<std::string> gpio{};
  std::optional<std::string> gpio_ready{};
  // An open descriptor that the program which started the loader (the editor) passes on: the
  // configuration is read from it instead of by the name of file1, which still names it in the
  // messages. Unset: file1 is opened by its name.
  std::optional<int> config_fd{};

  bool operator==(const LoaderOptions&) const = default;
};

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kBad };
  Action action = Action::kRun;
  LoaderOptions options;
  std::vector<std::string> files;  // the arguments that are not options, in their order
  std::string error;  // for kBad: what is wrong, without "vornik: " in front and without a line end
};

// Parses the arguments that follow the program name as getopt_long does: options may come before,
// between or after the file names; "--" ends the options. The first --help, --version or
// unusable option decides.
CommandLine parse_command_line(std::span<const char* const> args);

// The three usage texts, as printed for a wrong number of file names.
void print_usage(std::FILE* out);

// The usage texts followed by the options.
void print_help(std::FILE* out);

// "vornik" and the version, on one line.
void print_version(std::FILE* out);

}  // namespace vornik
