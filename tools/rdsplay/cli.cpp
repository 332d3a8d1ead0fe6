/*
 * Turns the argument list into a PlayOptions and passes it to Play, whose result becomes the exit
 * status. Each option's rule checks its own value and stores it through a reference to a local of
 * Run; what depends on several options together is checked after they have been read. Help and
 * version text goes to out, mistakes go to err with the usage status, and Play is reached only
 * when no check has failed.
 */
#include "cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "common/command_line.h"
#include "play.h"
#include "version.h"

namespace rdsplay {
namespace {

constexpr std::string_view kUsage =
    "usage: rdsplay [OPTION]... --output=FILE MEMORY\n"
    "       rdsplay [OPTION]... --device=NAME MEMORY\n"
    "Plays an encoder memory (encoder.eep, or the loader's dump vornik.out) as the\n"
    "encoder sends it, cycle after cycle: the RDS signal on its 57 kHz subcarrier.\n"
    "\n"
    "  -o, --output=FILE      write the signal to FILE: WAV (.wav), FLAC (.flac), else\n"
    "                         raw signed 16-bit little-endian samples; \"-\" is raw on\n"
    "                         standard output\n"
    "  -d, --device=NAME      play it on the ALSA sound device NAME (hw:1, default)\n"
    "  -r, --rate=HZ          samples a second, 128000 to 1000000 (default 192000)\n"
    "  -s, --seconds=S        stop after S seconds of signal\n"
    "  -n, --cycles=N         stop after N cycles of the 20 groups (1.75 s each)\n"
    "  -l, --level=L          the subcarrier's peak, a fraction of full scale (0.5)\n"
    "  -p, --pilot=L          add the 19 kHz pilot with this peak (default 0: none)\n"
    "      --snr=DB           add white noise, DB below the subcarrier in its band\n"
    "  -f, --follow           play each new memory written to MEMORY, from the next\n"
    "                         group on; a file or pipe then keeps the signal's pace\n"
    "  -h, --help             show this text\n"
    "  -V, --version          show the version\n"
    "\n"
    "A file needs --seconds or --cycles; standard output and a device play until a\n"
    "signal ends the player. Exit status: 0 played, 1 the memory or the output cannot\n"
    "be used, 2 a wrong command line.\n";

// The whole text has to be a number: "1.5x" leaves end at the x and is refused. Empty text is
// caught first because strtod would return 0 with end at the terminator. errno is cleared since
// strtod sets it only on a range error, and isfinite refuses "inf" and "nan", which strtod
// accepts.
std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Digits only, so a sign, a space or a decimal point is refused. The limit of 12 characters keeps
// stoull within 64 bits, so it cannot throw.
std::optional<std::uint64_t> Whole(const std::string& text) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(text);
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  PlayOptions options;
  bool help = false;
  bool version = false;
  // A value in (low, high], or [low, high] with `closed`, into `target`.
  const auto level = [](double& target, double low, double high, bool closed) {
    // The bounds are copied because the outer call's parameters are gone when an option is read;
    // target stays a reference to the caller's variable, which must outlive the rule.
    return [&target, low, high, closed](std::string_view text) {
      const auto value = Number(std::string(text));
      if (!value || *value > high || *value < low || (!closed && *value == low)) return false;
      target = *value;
      return true;
    };
  };
  // Kept apart from options.levels because snr_db is an optional there, while level() writes to a
  // plain double.
  double snr = 0;
  bool snr_given = false;
  const station::OptionRule rules[] = {
      {"output", 'o', "a file name",
       [&](std::string_view value) {
         options.output = value;
         return !value.empty();
       }},
      {"device", 'd', "an ALSA device name",
       [&](std::string_view value) {
         options.device = value;
         return !value.empty();
       }},
      {"rate", 'r', "a sample rate from 128000 to 1000000 Hz",
       [&](std::string_view value) {
         const auto rate = Whole(std::string(value));
         // Compared before the narrowing cast: 4295159296 would otherwise wrap to 192000 in a
         // 32-bit unsigned and pass.
         if (!rate || *rate < kMinRate || *rate > kMaxRate) return false;
         options.rate = static_cast<unsigned>(*rate);
         return true;
       }},
      {"seconds", 's', "a number of seconds above 0",
       [&](std::string_view value) {
         const auto seconds = Number(std::string(value));
         if (!seconds || *seconds <= 0 || *seconds > 1e7) return false;
         options.seconds = seconds;
         return true;
       }},
      {"cycles", 'n', "a number of cycles above 0",
       [&](std::string_view value) {
         const auto cycles = Whole(std::string(value));
         if (!cycles || *cycles == 0 || *cycles > 100000000) return false;
         options.cycles = cycles;
         return true;
       }},
      {"level", 'l', "a level above 0 and at most 1",
       level(options.levels.subcarrier, 0.0, 1.0, false)},
      {"pilot", 'p', "a level from 0 to below 1",
       [&, pilot = level(options.levels.pilot, 0.0, 1.0, true)](std::string_view value) {
         // The closed flag concerns the lower bound only, so level() lets 1 through and it has to
         // be refused here.
         return pilot(value) && options.levels.pilot < 1.0;
       }},
      {"snr", 0, "a ratio in dB from -40 to 150",
       [&, ratio = level(snr, -40.0, 150.0, true)](std::string_view value) {
         // The assignment is intended: the flag takes the result of the check, which is also what
         // the rule returns.
         return snr_given = ratio(value);
       }},
      station::FlagRule("follow", 'f', options.follow),
      station::FlagRule("help", 'h', help, true),
      station::FlagRule("version", 'V', version, true),
  };
  const station::ReadArguments read = station::ReadOptions(args, rules);
  const auto usage = [&err](const std::string& what) {
    err << station::UsageMistake("rdsplay", what);
    return station::kUsageStatus;
  };
  // Mistakes come before help and version, and those come before the operand and output checks, so
  // --help works without a memory file.
  if (!read.mistake.empty()) return usage(read.mistake);
  if (help) {
    out << kUsage;
    return kExitGood;
  }
  if (version) {
    out << "rdsplay " << STATION_VERSION << "\n";
    return kExitGood;
  }
  // Left unset, snr_db makes the modulator add no noise; a given 0 dB is a real ratio, hence the
  // separate flag.
  if (snr_given) options.levels.snr_db = snr;
  const std::size_t files = read.operands.size();
  if (files != 1) return usage(files == 0 ? "no memory file given" : "more than one memory file");
  options.memory = read.operands.front();
  // The rules refuse empty values, so an empty string means the option was not given. The two
  // sides are equal when both are missing or both are present, and the message tells which.
  if (options.output.empty() == options.device.empty())
    return usage(options.output.empty() ? "no output: give --output=FILE or --device=NAME"
                                        : "--output and --device exclude each other");
  if (options.seconds && options.cycles) return usage("--seconds and --cycles exclude each other");
  // Both levels are peaks that can fall on the same sample, and the modulator would clip a sum
  // above 1. With the default level of 0.5, a pilot of 0.6 gives 1.1 and is refused; exactly 1
  // passes.
  if (options.levels.subcarrier + options.levels.pilot > 1.0)
    return usage("--level and --pilot together go beyond full scale");
  if (!options.output.empty() && options.output != "-" && !options.seconds && !options.cycles)
    return usage("a file needs --seconds or --cycles");
  return Play(options, err);
}

}  // namespace rdsplay
