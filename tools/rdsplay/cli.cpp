#include "cli.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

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

std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> Whole(const std::string& text) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(text);
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> storage{"rdsplay"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  enum { kSnr = 256 };
  static const option kLong[] = {
      {"output", required_argument, nullptr, 'o'}, {"device", required_argument, nullptr, 'd'},
      {"rate", required_argument, nullptr, 'r'},   {"seconds", required_argument, nullptr, 's'},
      {"cycles", required_argument, nullptr, 'n'}, {"level", required_argument, nullptr, 'l'},
      {"pilot", required_argument, nullptr, 'p'},  {"snr", required_argument, nullptr, kSnr},
      {"follow", no_argument, nullptr, 'f'},       {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0},
  };
  const auto usage = [&err](const std::string& what) {
    err << "rdsplay: " << what << "; see rdsplay --help\n";
    return kExitUsage;
  };
  PlayOptions options;
  optind = 0;
  opterr = 0;
  const int argc = static_cast<int>(storage.size());
  for (int c; (c = getopt_long(argc, argv.data(), ":o:d:r:s:n:l:p:fhV", kLong, nullptr)) != -1;) {
    const std::string value = optarg ? optarg : "";
    const std::string name = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
    switch (c) {
      case 'o':
        options.output = value;
        break;
      case 'd':
        options.device = value;
        break;
      case 'r': {
        const auto rate = Whole(value);
        if (!rate || *rate < kMinRate || *rate > kMaxRate)
          return usage("--rate \"" + value + "\" is not a rate from 128000 to 1000000 Hz");
        options.rate = static_cast<unsigned>(*rate);
        break;
      }
      case 's': {
        const auto seconds = Number(value);
        if (!seconds || *seconds <= 0 || *seconds > 1e7)
          return usage("--seconds \"" + value + "\" is not a number of seconds above 0");
        options.seconds = seconds;
        break;
      }
      case 'n': {
        const auto cycles = Whole(value);
        if (!cycles || *cycles == 0 || *cycles > 100000000)
          return usage("--cycles \"" + value + "\" is not a number of cycles above 0");
        options.cycles = cycles;
        break;
      }
      case 'l': {
        const auto level = Number(value);
        if (!level || *level <= 0 || *level > 1)
          return usage("--level \"" + value + "\" is not a level above 0 and at most 1");
        options.levels.subcarrier = *level;
        break;
      }
      case 'p': {
        const auto level = Number(value);
        if (!level || *level < 0 || *level >= 1)
          return usage("--pilot \"" + value + "\" is not a level from 0 to below 1");
        options.levels.pilot = *level;
        break;
      }
      case kSnr: {
        const auto snr = Number(value);
        if (!snr || *snr < -40 || *snr > 150)
          return usage("--snr \"" + value + "\" is not a ratio in dB from -40 to 150");
        options.levels.snr_db = snr;
        break;
      }
      case 'f':
        options.follow = true;
        break;
      case 'h':
        out << kUsage;
        return kExitGood;
      case 'V':
        out << "rdsplay " << STATION_VERSION << "\n";
        return kExitGood;
      case ':':
        return usage("option \"" + name + "\" needs a value");
      default:
        if (name.starts_with("--") && optopt != 0)
          return usage("option \"" + name.substr(0, name.find('=')) + "\" takes no value");
        return usage("unknown option \"" +
                     (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : name) + "\"");
    }
  }
  const int files = argc - optind;
  if (files != 1) return usage(files == 0 ? "no memory file given" : "more than one memory file");
  options.memory = argv[optind];
  if (options.output.empty() == options.device.empty())
    return usage(options.output.empty() ? "no output: give --output=FILE or --device=NAME"
                                        : "--output and --device exclude each other");
  if (options.seconds && options.cycles) return usage("--seconds and --cycles exclude each other");
  if (options.levels.subcarrier + options.levels.pilot > 1.0)
    return usage("--level and --pilot together go beyond full scale");
  if (!options.output.empty() && options.output != "-" && !options.seconds && !options.cycles)
    return usage("a file needs --seconds or --cycles");
  return Play(options, err);
}

}  // namespace rdsplay
