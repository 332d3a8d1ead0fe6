#include "options.h"

#include <arpa/inet.h>
#include <getopt.h>
#include <sys/un.h>

#include <charconv>
#include <string_view>
#include <vector>

#include "version.h"

namespace zefr {
namespace {

enum OptionId : int {
  kHelp = 256,
  kVersion,
  kClock,
  kCharset,
  kRtAb,
  kPort,
  kPrinter,
  kControl,
  kControlTcp,
  kHeadless,
  kExport,
  kImport,
  kMinUploadInterval,
  kSend,
  kSendTcp,
};

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"clock", required_argument, nullptr, kClock},
    {"charset", required_argument, nullptr, kCharset},
    {"rt-ab", required_argument, nullptr, kRtAb},
    {"port", required_argument, nullptr, kPort},
    {"printer", required_argument, nullptr, kPrinter},
    {"control", required_argument, nullptr, kControl},
    {"control-tcp", required_argument, nullptr, kControlTcp},
    {"headless", no_argument, nullptr, kHeadless},
    {"export", no_argument, nullptr, kExport},
    {"import", required_argument, nullptr, kImport},
    {"min-upload-interval", required_argument, nullptr, kMinUploadInterval},
    {"send", required_argument, nullptr, kSend},
    {"send-tcp", required_argument, nullptr, kSendTcp},
    {nullptr, 0, nullptr, 0},
};

constexpr char kSeeHelp[] = " (see zefr --help)";

std::string OptionName(int id) {
  for (const option& entry : kLongOptions) {
    if (entry.val == id) return std::string("--") + entry.name;
  }
  return "an option";
}

OptionsError BadValue(int id, std::string_view value, std::string_view expected) {
  return {OptionName(id) + ": \"" + std::string(value) + "\" is not " + std::string(expected) +
          kSeeHelp};
}

// A whole decimal number, or with "0x" in front a hexadecimal one when
// `hex_allowed`; nothing for anything else or a number beyond `max`.
std::optional<unsigned long> Number(std::string_view text, unsigned long max, bool hex_allowed) {
  int base = 10;
  if (hex_allowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// "PORT", ":PORT", "ADDRESS:PORT" or "[IPV6]:PORT"; the address is loopback
// unless one is given.
std::optional<TcpAddress> ParseTcpAddress(std::string_view text) {
  TcpAddress address;
  std::string_view host;
  std::string_view port = text;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    unsigned char bytes[sizeof(in6_addr)];
    if (::inet_pton(AF_INET6, std::string(host).c_str(), bytes) != 1) return std::nullopt;
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host == "localhost") host = "127.0.0.1";
    unsigned char bytes[sizeof(in_addr)];
    if (!host.empty() && ::inet_pton(AF_INET, std::string(host).c_str(), bytes) != 1) {
      return std::nullopt;
    }
  }
  if (!host.empty()) address.host = std::string(host);
  const auto number = Number(port, 65535, false);
  if (!number || *number == 0) return std::nullopt;
  address.port = static_cast<std::uint16_t>(*number);
  return address;
}

// The options without the program name's handling of errors: the first bad
// one ends the reading.
OptionsResult Parse(int argc, char* argv[]) {
  EditorOptions options;
  bool help = false;
  bool version = false;
  // A leading ':' reports a missing value apart from an unknown option; the
  // '+' stops at the first argument that is not an option.
  constexpr char kShortOptions[] = "+:";
  ::optind = 0;  // start afresh, also after an earlier parse
  ::opterr = 0;
  for (;;) {
    const int id = ::getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (id == -1) break;
    const std::string_view value = ::optarg ? ::optarg : "";
    switch (id) {
      case kHelp:
        help = true;
        break;
      case kVersion:
        version = true;
        break;
      case kClock:
        if (value == "local") {
          options.clock = ClockMode::kLocal;
        } else if (value == "utc") {
          options.clock = ClockMode::kUtc;
        } else {
          return BadValue(id, value, "local or utc");
        }
        break;
      case kCharset:
        if (value == "cp437") {
          options.charset = Charset::kCp437;
        } else if (value == "rds") {
          options.charset = Charset::kRds;
        } else {
          return BadValue(id, value, "cp437 or rds");
        }
        break;
      case kRtAb:
        if (value == "A") {
          options.rt_ab = RtAbMode::kA;
        } else if (value == "B") {
          options.rt_ab = RtAbMode::kB;
        } else if (value == "toggle") {
          options.rt_ab = RtAbMode::kToggle;
        } else {
          return BadValue(id, value, "A, B or toggle");
        }
        break;
      case kPort: {
        const auto number = Number(value, 65535, true);
        if (!number || *number == 0) {
          return BadValue(id, value, "a port address from 1 to 65535 (decimal or 0x hex)");
        }
        options.port_address = static_cast<unsigned>(*number);
        break;
      }
      case kPrinter: {
        const auto number = Number(value, 9, false);
        if (!number) return BadValue(id, value, "a printer number from 0 to 9");
        options.printer = static_cast<int>(*number);
        break;
      }
      case kControl:
      case kSend:
        if (value.empty() || value.size() >= sizeof(sockaddr_un::sun_path)) {
          return BadValue(id, value,
                          "a socket path of 1 to " +
                              std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes");
        }
        (id == kControl ? options.control_socket : options.send_socket) = std::string(value);
        break;
      case kControlTcp:
      case kSendTcp: {
        const auto address = ParseTcpAddress(value);
        if (!address) {
          return BadValue(id, value, "PORT or ADDRESS:PORT (a numeric address, port 1 to 65535)");
        }
        (id == kControlTcp ? options.control_tcp : options.send_tcp) = *address;
        break;
      }
      case kHeadless:
        options.headless = true;
        break;
      case kExport:
        options.export_pages = true;
        break;
      case kImport:
        if (value.empty()) return BadValue(id, value, "a file name");
        options.import_file = std::string(value);
        break;
      case kMinUploadInterval: {
        const auto number = Number(value, 86400, false);
        if (!number) return BadValue(id, value, "a number of seconds from 0 to 86400");
        options.min_upload_interval = static_cast<int>(*number);
        break;
      }
      case ':':
        return OptionsError{OptionName(::optopt) + " needs a value" + kSeeHelp};
      default: {
        // An unknown option, or a value given to one that takes none.
        if (::optopt >= kHelp) {
          return OptionsError{OptionName(::optopt) + " takes no value" + kSeeHelp};
        }
        std::string given = ::optopt != 0 ? std::string("-") + static_cast<char>(::optopt)
                                          : std::string(argv[::optind - 1]);
        given = given.substr(0, given.find('='));
        return OptionsError{"unknown option \"" + given + "\"" + kSeeHelp};
      }
    }
  }
  const bool sending = options.send_socket || options.send_tcp;
  if (sending) {
    options.send_commands.assign(argv + ::optind, argv + argc);
  } else if (::optind < argc) {
    return OptionsError{"unexpected argument \"" + std::string(argv[::optind]) + "\"" + kSeeHelp};
  }
  if (help) return OptionsText{UsageText()};
  if (version) return OptionsText{std::string("zefr ") + STATION_VERSION + "\n"};
  if (sending) {
    if (options.send_socket && options.send_tcp) {
      return OptionsError{"--send and --send-tcp exclude each other" + std::string(kSeeHelp)};
    }
    if (options.send_commands.empty()) {
      return OptionsError{OptionName(options.send_socket ? kSend : kSendTcp) +
                          " needs one or more commands after the options" + kSeeHelp};
    }
    for (const std::string& command : options.send_commands) {
      if (command.find_first_of("\r\n") != std::string::npos) {
        return OptionsError{"a command to send holds a line end" + std::string(kSeeHelp)};
      }
    }
    // The client alone: nothing of the editor's own may come with it.
    EditorOptions client;
    client.send_socket = options.send_socket;
    client.send_tcp = options.send_tcp;
    client.send_commands = options.send_commands;
    if (options != client) {
      return OptionsError{"--send and --send-tcp take no other option" + std::string(kSeeHelp)};
    }
  }
  const int modes = options.headless + options.export_pages + options.import_file.has_value();
  if (modes > 1) {
    return OptionsError{"--headless, --export and --import exclude each other" +
                        std::string(kSeeHelp)};
  }
  return options;
}

}  // namespace

std::string UsageText() {
  return "usage: zefr [OPTIONS]\n"
         "       zefr --send=SOCKET|--send-tcp=[ADDRESS:]PORT COMMAND...\n"
         "The station editor: nine RDS station pages in zefr.dat in the current folder,\n"
         "uploaded to the encoder by the loader vornik beside zefr.\n"
         "\n"
         "  --clock=local|utc         clock time as local time (default) or as UTC with\n"
         "                            the local offset\n"
         "  --charset=cp437|rds       PS and radiotext as stored (default) or in the RDS\n"
         "                            character set\n"
         "  --rt-ab=A|B|toggle        the radiotext A/B flag (default A); toggle flips it\n"
         "                            whenever the radiotext changes\n"
         "  --port=ADDRESS            printer port address, decimal or 0x hex (default 888)\n"
         "  --printer=N               printer number 0 to 9 (default 0)\n"
         "  --control=SOCKET          take commands on a Unix socket (mode 0600)\n"
         "  --control-tcp=[ADDRESS:]PORT\n"
         "                            take commands over TCP, on loopback unless ADDRESS is\n"
         "                            given; there is no authentication\n"
         "  --min-upload-interval=SECONDS\n"
         "                            least time between uploads that commands cause\n"
         "                            (default 10)\n"
         "  --headless                no terminal: serve the commands and the clock time,\n"
         "                            log on standard error, save and end on SIGTERM\n"
         "  --export                  write the pages as text on standard output\n"
         "  --import FILE             replace the pages with those of a text from --export\n"
         "  --send=SOCKET COMMAND...  send each command (RT=text, TA=1, STATUS, ...) to the\n"
         "                            editor at a Unix socket and print each answer; status\n"
         "                            0 when every answer is OK, 1 otherwise\n"
         "  --send-tcp=[ADDRESS:]PORT COMMAND...\n"
         "                            the same over TCP\n"
         "  --help                    this text\n"
         "  --version                 the version\n";
}

OptionsResult ParseOptions(int argc, const char* const argv[]) {
  // getopt_long reorders the pointers it is given: it gets copies.
  std::vector<std::string> copies(argv, argv + argc);
  std::vector<char*> pointers;
  for (std::string& copy : copies) pointers.push_back(copy.data());
  pointers.push_back(nullptr);
  return Parse(argc, pointers.data());
}

}  // namespace zefr
