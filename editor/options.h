// zefr's command-line options: what they ask for, or the text that answers
// --help and --version, or the one line that says which option is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zefr {

// Which time the clock-time group carries: local time with offset 0, or UTC
// with the local offset.
enum class ClockMode { kLocal, kUtc };

// How PS and radiotext bytes go on air: as stored (CP437), or converted to the
// RDS character set.
enum class Charset { kCp437, kRds };

// The radiotext A/B flag of every upload: always A, always B, or flipped
// whenever the radiotext differs from the last one sent.
enum class RtAbMode { kA, kB, kToggle };

// A TCP listening address: a numeric IPv4 or IPv6 address and a port.
struct TcpAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;

  bool operator==(const TcpAddress&) const = default;
};

// "127.0.0.1:7777", "[::1]:7777".
std::string TcpAddressText(const TcpAddress& address);

inline constexpr unsigned kDefaultPortAddress = 888;  // 0x378, the first printer port
inline constexpr int kDefaultMinUploadInterval = 10;  // seconds
inline constexpr int kDefaultReadyTimeout = 15;       // seconds
inline constexpr int kDefaultControlIdle = 60;        // seconds

struct EditorOptions {
  ClockMode clock = ClockMode::kLocal;
  Charset charset = Charset::kCp437;
  RtAbMode rt_ab = RtAbMode::kA;
  unsigned port_address = kDefaultPortAddress;  // 1 to 65535
  int printer = 0;                              // 0 to 9
  std::optional<std::string> control_socket;    // a Unix socket path
  std::optional<TcpAddress> control_tcp;
  std::optional<std::string> control_token_file;  // every client must AUTH with its token
  std::optional<std::string> control_group;       // the Unix socket 0660 with this group
  int control_idle = kDefaultControlIdle;         // seconds, 0 to 86400; 0 never closes
  bool headless = false;
  bool export_pages = false;
  std::optional<std::string> import_file;
  int min_upload_interval = kDefaultMinUploadInterval;  // seconds, 0 to 86400
  // The loader's wait for the encoder in the uploads that nobody watches
  // (headless, and those that commands and the clock cause), seconds 1 to 3600.
  int ready_timeout = kDefaultReadyTimeout;
  // The loader's link (ppdev, gpio or sim), the GPIO link's chip and lines
  // (CHIP:CLOCK,DATA,READY) and its ready level (normal or inverted), passed to
  // every loader run; unset, the loader's environment decides.
  std::optional<std::string> link;
  std::optional<std::string> gpio;
  std::optional<std::string> gpio_ready;
  // The client: the commands go to the editor at this socket or address.
  std::optional<std::string> send_socket;
  std::optional<TcpAddress> send_tcp;
  std::vector<std::string> send_commands;

  bool operator==(const EditorOptions&) const = default;
};

// --help or --version: the text for standard output; the exit status is 0.
struct OptionsText {
  std::string text;
};

// A bad option or value: what is wrong, one line without "zefr: " in front and
// without its end; main adds the pointer to --help and ends with status 2.
struct OptionsError {
  std::string message;
};

using OptionsResult = std::variant<EditorOptions, OptionsText, OptionsError>;

// Reads the options of `argv` (argv[0] is the program name). argv itself is
// left as it is; nothing is printed.
OptionsResult ParseOptions(int argc, const char* const argv[]);

// The usage text that --help prints.
std::string UsageText();

}  // namespace zefr
