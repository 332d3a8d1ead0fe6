/*
 * Turns the command line into the editor's settings, a text to print or an error message.
 * ParseOptions drops the program name and hands the rest to Parse, whose table of rules writes
 * each value straight into one EditorOptions. A rule checks a value by itself; how the options go
 * together is checked only after all are read, so their order on the command line does not matter
 * for that. TcpAddressText turns an address back into text for the messages.
 */
#include "options.h"

#include <arpa/inet.h>
#include <sys/un.h>

#include <charconv>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/command_line.h"
#include "common/gpio.h"
#include "control/control_access.h"
#include "version.h"

namespace zefr {
namespace {

// In these tables the word typed by the user stands first and the value stored for it second.
// UsageText repeats the words by hand, so a new one has to be added there too.
constexpr station::Choice<ClockMode> kClockModes[] = {{"local", ClockMode::kLocal},
                                                      {"utc", ClockMode::kUtc}};
constexpr station::Choice<Charset> kCharsets[] = {{"cp437", Charset::kCp437},
                                                  {"rds", Charset::kRds}};
// The words stand for themselves here because the link and the ready level are kept as text; the
// table serves to refuse any other word.
constexpr station::Choice<const char*> kLinks[] = {
    {"ppdev", "ppdev"}, {"gpio", "gpio"}, {"sim", "sim"}};
constexpr station::Choice<const char*> kReadyLevels[] = {{"normal", "normal"},
                                                         {"inverted", "inverted"}};
constexpr station::Choice<RtAbMode> kRtAbModes[] = {
    {"A", RtAbMode::kA}, {"B", RtAbMode::kB}, {"toggle", RtAbMode::kToggle}};

// A whole decimal number, or with "0x" in front a hexadecimal one when
// `hex_allowed`; nothing for anything else or a number beyond `max`.
std::optional<unsigned long> Number(std::string_view text, unsigned long max, bool hex_allowed) {
  int base = 10;
  // A bare "0x" is too short for this branch and stays decimal, where the "x" makes it fail below.
  if (hex_allowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  // Tested after the prefix is gone, so "0x-5" is refused like "-5". The test for an empty text
  // must come first, since front() needs a character.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that is no digit and still reports success: "80a"
  // gives 80 with the end before the "a". Hence the test that the whole text was used. A number
  // too large for the type comes back as an error.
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
    // When the bracket is the last character, substr starts at the very end and gives an empty
    // text, which is refused too. Past this test a colon follows the bracket, so the port can be
    // cut at close + 2: in "[::1]:8080" close is 4, the host "::1" and the port "8080".
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    unsigned char bytes[sizeof(in6_addr)];
    // Only the form of the address is checked and the bytes are dropped. inet_pton needs a closing
    // zero, which a view into the middle of the text lacks, hence the copy.
    if (::inet_pton(AF_INET6, std::string(host).c_str(), bytes) != 1) return std::nullopt;
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    // Split at the last colon. An IPv6 address without brackets, such as "::1:80", leaves "::1" as
    // the host and fails the IPv4 test below.
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // The one name that is accepted; any other host must be numeric, as no name is looked up.
    if (host == "localhost") host = "127.0.0.1";
    unsigned char bytes[sizeof(in_addr)];
    // An empty host is let through, so ":8080" means the same as "8080".
    if (!host.empty() && ::inet_pton(AF_INET, std::string(host).c_str(), bytes) != 1) {
      return std::nullopt;
    }
  }
  if (!host.empty()) address.host = std::string(host);
  const auto number = Number(port, 65535, false);
  // Number only has an upper bound, so port 0 is refused here. The bound of 65535 also makes the
  // cast below lossless.
  if (!number || *number == 0) return std::nullopt;
  address.port = static_cast<std::uint16_t>(*number);
  return address;
}

// The options without the program name's handling of errors: the first bad
// one ends the reading.
OptionsResult Parse(std::span<const std::string> args) {
  EditorOptions options;
  bool help = false;
  bool version = false;
  // Makes the rule for a numeric option. The inner function runs after this call has returned, so
  // it copies the bounds but keeps a reference to the target, a field of options that lives until
  // Parse ends.
  const auto number_rule = [](std::string_view name, std::string expected, unsigned long min,
                              unsigned long max, bool hex_allowed, auto& target) {
    return station::OptionRule{
        name, 0, std::move(expected), [=, &target](std::string_view value) {
          const auto number = Number(value, max, hex_allowed);
          // Number has already refused what is above max, so only the lower bound is left. A
          // refused value leaves the target as it was.
          if (!number || *number < min) return false;
          // The cast takes the type of the field itself, so the max given for a rule must fit into
          // that type.
          target = static_cast<std::remove_reference_t<decltype(target)>>(*number);
          return true;
        }};
  };
  const auto socket_rule = [](std::string_view name, std::optional<std::string>& target) {
    return station::OptionRule{
        name, 0,
        "a socket path of 1 to " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes",
        [&target](std::string_view value) {
          // One byte of sun_path is kept for the closing zero: where it has 108 bytes, as on
          // Linux, the longest path is 107.
          if (value.empty() || value.size() >= sizeof(sockaddr_un::sun_path)) return false;
          target = std::string(value);
          return true;
        }};
  };
  const auto tcp_rule = [](std::string_view name, std::optional<TcpAddress>& target) {
    return station::OptionRule{name, 0, "PORT or ADDRESS:PORT (a numeric address, port 1 to 65535)",
                               [&target](std::string_view value) {
                                 // Assigned before the test, so a malformed address leaves the
                                 // target empty.
                                 target = ParseTcpAddress(value);
                                 return target.has_value();
                               }};
  };
  // Makes the rule for an option kept as text but limited to a table of words. The inner function
  // copies the span, not the table, so the table must outlive the rule, as the constants above do.
  const auto text_rule = [](std::string_view name,
                            std::span<const station::Choice<const char*>> choices,
                            std::optional<std::string>& target) {
    return station::OptionRule{name, 0, station::Alternatives(choices),
                               [choices, &target](std::string_view value) {
                                 const auto chosen = station::Chosen(choices, value);
                                 if (chosen) target = *chosen;
                                 return chosen.has_value();
                               }};
  };
  const station::OptionRule rules[] = {
      station::FlagRule("help", 0, help),
      station::FlagRule("version", 0, version),
      station::ChoiceRule<ClockMode>("clock", 0, kClockModes, options.clock),
      station::ChoiceRule<Charset>("charset", 0, kCharsets, options.charset),
      station::ChoiceRule<RtAbMode>("rt-ab", 0, kRtAbModes, options.rt_ab),
      number_rule("port", "a port address from 1 to 65535 (decimal or 0x hex)", 1, 65535, true,
                  options.port_address),
      number_rule("printer", "a printer number from 0 to 9", 0, 9, false, options.printer),
      socket_rule("control", options.control_socket),
      tcp_rule("control-tcp", options.control_tcp),
      station::TextRule("control-token-file", 0, "a file name", options.control_token_file),
      station::TextRule("control-group", 0, "a group name or number", options.control_group),
      number_rule("control-idle", "a number of seconds from 0 to 86400", 0, 86400, false,
                  options.control_idle),
      station::FlagRule("headless", 0, options.headless),
      station::FlagRule("export", 0, options.export_pages),
      station::TextRule("import", 0, "a file name", options.import_file),
      number_rule("min-upload-interval", "a number of seconds from 0 to 86400", 0, 86400, false,
                  options.min_upload_interval),
      number_rule("ready-timeout", "a number of seconds from 1 to 3600", 1, 3600, false,
                  options.ready_timeout),
      text_rule("link", kLinks, options.link),
      {"gpio", 0, "the chip and its lines, CHIP:CLOCK,DATA,READY",
       [&](std::string_view value) {
         // Parsed only to check its form; the settings keep the text as typed.
         if (!station::parse_gpio_wiring(value)) return false;
         options.gpio = std::string(value);
         return true;
       }},
      text_rule("gpio-ready", kReadyLevels, options.gpio_ready),
      socket_rule("send", options.send_socket),
      tcp_rule("send-tcp", options.send_tcp),
  };
  const station::ReadArguments read =
      station::ReadOptions(args, rules, station::Operands::kOptionsFirst);
  if (!read.mistake.empty()) return OptionsError{read.mistake};
  const bool sending = options.send_socket || options.send_tcp;
  if (sending) {
    // Operands are the commands to send; without a send option any operand is an error.
    options.send_commands = read.operands;
  } else if (!read.operands.empty()) {
    return OptionsError{"unexpected argument '" + read.operands.front() + "'"};
  }
  // Mistakes and stray arguments have been reported by now, but the combinations are still
  // unchecked: "--help --headless --export" prints the help, "--help extra" is an error. With both
  // flags given, the help wins over the version.
  if (help) return OptionsText{UsageText()};
  if (version) return OptionsText{std::string("zefr ") + STATION_VERSION + "\n"};
  if (sending) {
    if (options.send_socket && options.send_tcp) {
      return OptionsError{"--send and --send-tcp exclude each other"};
    }
    if (options.send_commands.empty()) {
      return OptionsError{std::string(options.send_socket ? "--send" : "--send-tcp") +
                          " needs one or more commands after the options"};
    }
    for (const std::string& command : options.send_commands) {
      if (command.find_first_of("\r\n") != std::string::npos) {
        return OptionsError{"a command to send holds a line end"};
      }
    }
    // The client alone: nothing of the editor's own may come with it.
    EditorOptions client;
    client.send_socket = options.send_socket;
    client.send_tcp = options.send_tcp;
    client.send_commands = options.send_commands;
    // The token that a station with one asks of every client.
    client.control_token_file = options.control_token_file;
    // Compares what was read with fresh defaults that hold only the copied fields, so no list of
    // forbidden options is needed. A new option that may go with sending has to be copied above,
    // or its value will differ here and be refused.
    if (options != client) return OptionsError{"--send and --send-tcp take no other option"};
  }
  // Without --link both options pass, since the link may still come from the environment's
  // VORNIK_LINK.
  if ((options.gpio || options.gpio_ready) && options.link && *options.link != "gpio") {
    return OptionsError{"--gpio and --gpio-ready go with --link=gpio, not --link=" + *options.link};
  }
  // Each flag counts as 0 or 1: --headless with --import gives 2 and is refused, while 0 means the
  // editor at the terminal.
  const int modes = options.headless + options.export_pages + options.import_file.has_value();
  if (modes > 1) return OptionsError{"--headless, --export and --import exclude each other"};
  // Checked after the reading, so that --control-group may stand before --control.
  if (options.control_group && !options.control_socket) {
    return OptionsError{
        "--control-group is the group of the socket of --control, which is not given"};
  }
  // Anyone who reaches a port beyond loopback could change what goes on air.
  if (options.control_tcp && !IsLoopbackAddress(options.control_tcp->host) &&
      !options.control_token_file) {
    return OptionsError{"--control-tcp=" + TcpAddressText(*options.control_tcp) +
                        " listens beyond loopback and needs --control-token-file"};
  }
  return options;
}

}  // namespace

std::string TcpAddressText(const TcpAddress& address) {
  // A colon in the host marks an IPv6 address, which needs brackets to keep its own colons apart
  // from the port's: "::1" with port 8080 becomes "[::1]:8080", a form that ParseTcpAddress reads
  // back.
  const bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

// Nothing here is derived from the rules in Parse, so a changed name, range or default must be
// changed in this text as well.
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
         "  --link=ppdev|gpio|sim     the loader's link to the encoder (default: as the\n"
         "                            environment's VORNIK_LINK says)\n"
         "  --gpio=CHIP:CLOCK,DATA,READY\n"
         "                            the GPIO link's chip and lines (gpiochip0:17,27,22)\n"
         "  --gpio-ready=normal|inverted\n"
         "                            the GPIO ready line high while ready (normal) or low\n"
         "  --control=SOCKET          take commands on a Unix socket (mode 0600)\n"
         "  --control-group=GROUP     the socket mode 0660 with this group, for a playout\n"
         "                            program of another user\n"
         "  --control-tcp=[ADDRESS:]PORT\n"
         "                            take commands over TCP, on loopback unless ADDRESS is\n"
         "                            given (then --control-token-file is needed)\n"
         "  --control-token-file=FILE every client must first send AUTH and the token on\n"
         "                            the first line of FILE (mode 0600 or stricter)\n"
         "  --control-idle=SECONDS    close a client that sends no whole line for so long\n"
         "                            (default 60, 0 never; WATCH clients stay)\n"
         "  --min-upload-interval=SECONDS\n"
         "                            least time between uploads that commands cause\n"
         "                            (default 10); a change of TA or TP is not held\n"
         "  --ready-timeout=SECONDS   how long an upload that nobody watches waits for the\n"
         "                            encoder's ready pulse before it fails and is tried\n"
         "                            again later (default 15)\n"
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
  // With argc 0 there is no program name to skip; starting at argv + 1 would then put the start of
  // the range behind its end.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return Parse(args);
}

}  // namespace zefr
