/*
 * Connects to a Unix socket or a TCP address and talks over it line by line: a command is sent,
 * its answer awaited, and only then is the next one sent. SendCommands drives this, with the token
 * first if there is one, and hands over to FollowEvents after a last WATCH if all went well. Both
 * readers share one `pending` buffer, which keeps bytes that arrived behind a line for whoever
 * reads next. The helpers return a failure as text, which SendCommands prints before it gives up.
 */
#include "control/control_client.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/file_descriptor.h"
#include "control/line_text.h"

namespace zefr {
namespace {

// An answer longer than this is no answer of an editor's.
constexpr std::size_t kMaxAnswer = 64 * 1024;

// The Unix path wins when both are set, the same choice SendCommands makes when it connects. An
// IPv6 host gets brackets to keep its colons apart from the port's: host ::1 with port 4000 shows
// as [::1]:4000.
std::string ShownTarget(const SendTarget& target) {
  if (target.unix_path) return *target.unix_path;
  if (!target.tcp) return "nowhere";
  const bool v6 = target.tcp->host.find(':') != std::string::npos;
  return (v6 ? "[" + target.tcp->host + "]" : target.tcp->host) + ":" +
         std::to_string(target.tcp->port);
}

// A connected socket, or the reason there is none.
struct Connection {
  station::FileDescriptor fd;
  std::string problem;
};

Connection ConnectUnix(const std::string& path) {
  sockaddr_un address{};
  // The path must leave a byte for the closing NUL: with a sun_path of 108 bytes, as on Linux, 107
  // is the longest. The zeroed address supplies that NUL, since copy writes none.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    return {station::FileDescriptor(),
            "not a socket path of 1 to " + std::to_string(sizeof address.sun_path - 1) + " bytes"};
  }
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  station::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() ||
      ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return {station::FileDescriptor(), std::strerror(errno)};
  }
  return {std::move(fd), ""};
}

Connection ConnectTcp(const TcpAddress& tcp) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Numeric forms only, so that no name lookup can hold up the call; a host name is reported as an
  // error.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup =
      ::getaddrinfo(tcp.host.c_str(), std::to_string(tcp.port).c_str(), &hints, &found);
  if (lookup != 0 || !found) return {station::FileDescriptor(), ::gai_strerror(lookup)};
  station::FileDescriptor fd(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int error = fd.valid() ? 0 : errno;
  // The error is kept in a variable because freeaddrinfo and the closing of the socket may change
  // errno.
  if (fd.valid() && ::connect(fd.get(), found->ai_addr, found->ai_addrlen) != 0) error = errno;
  ::freeaddrinfo(found);
  if (error != 0) return {station::FileDescriptor(), std::strerror(error)};
  return {std::move(fd), ""};
}

// Sends all of `bytes`; the reason otherwise.
std::optional<std::string> SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, where SIGPIPE would by default
    // end the process. A send may take only part of the bytes; the loop goes on with the rest.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) return "the connection was closed";
    if (sent <= 0) return std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return std::nullopt;
}

// Reads the socket until `pending` holds a whole line; the reason otherwise.
std::optional<std::string> AwaitLine(int fd, std::string& pending,
                                     std::chrono::milliseconds patience) {
  // The deadline is fixed once for the whole line, so an answer that trickles in byte by byte
  // cannot extend it. A line already in `pending` returns without touching the socket.
  const auto until = std::chrono::steady_clock::now() + patience;
  while (pending.find('\n') == std::string::npos) {
    if (pending.size() > kMaxAnswer) return "the answer is longer than 64 KiB";
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      char within[32];
      // %g drops needless zeros: 30000 ms shows as 30, 1500 ms as 1.5.
      std::snprintf(within, sizeof within, "%g", static_cast<double>(patience.count()) / 1000);
      return std::string("none came within ") + within + " s";
    }
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return std::strerror(errno);
    // A timeout or a signal leads back to the top, where the time left is worked out anew and ends
    // the wait once it is used up.
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == ECONNRESET) return "the connection was closed";
    if (got < 0) return std::strerror(errno);
    if (got == 0) return "the connection was closed";
    pending.append(buffer, static_cast<std::size_t>(got));
  }
  return std::nullopt;
}

// A command as a message names it: in quotes, a long one cut short.
std::string Named(std::string_view command) {
  constexpr std::size_t kShown = 40;
  if (command.size() <= kShown) return "\"" + std::string(command) + "\"";
  return "\"" + std::string(command.substr(0, kShown)) + "...\"";
}

// The space matters: "OK page 2" passes, "OKAY" does not.
bool IsOk(std::string_view answer) { return answer == "OK" || answer.starts_with("OK "); }

bool IsWatch(std::string_view command) {
  const std::string_view word = Trimmed(command);
  return SameIgnoringCase(word, "WATCH");
}

// After WATCH: each line the editor sends, as it comes, until it closes the
// connection.
void FollowEvents(int fd, std::string& pending, std::FILE* out) {
  for (;;) {
    // Events that came in the same read as the WATCH answer are already in `pending`, so they are
    // written before recv blocks. Nothing here limits the wait, as events may be far apart.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.ends_with('\r')) line.pop_back();
      std::fprintf(out, "%s\n", line.c_str());
      // Flushed per line so that a program reading from a pipe gets each event when it happens,
      // not when the buffer fills.
      std::fflush(out);
    }
    if (pending.size() > kMaxAnswer) return;
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

int SendCommands(const SendTarget& target, std::span<const std::string> commands, std::FILE* out,
                 std::FILE* err, std::chrono::milliseconds patience,
                 const std::optional<std::string>& token) {
  const std::string shown = ShownTarget(target);
  Connection connection = target.unix_path ? ConnectUnix(*target.unix_path)
                          : target.tcp     ? ConnectTcp(*target.tcp)
                                           : Connection{station::FileDescriptor(), "no target"};
  if (!connection.fd.valid()) {
    std::fprintf(err, "zefr: cannot connect to %s: %s\n", shown.c_str(),
                 connection.problem.c_str());
    return kSendNotAllOk;
  }
  bool all_ok = true;
  std::string pending;
  if (token) {
    std::optional<std::string> problem = SendAll(connection.fd.get(), "AUTH " + *token + "\n");
    if (!problem) problem = AwaitLine(connection.fd.get(), pending, patience);
    std::string answer = pending.substr(0, pending.find('\n'));
    if (answer.ends_with('\r')) answer.pop_back();
    if (!problem && answer != "OK" && !answer.starts_with("OK ")) {
      problem = "answered \"" + answer + "\"";
    }
    if (problem) {
      std::fprintf(err, "zefr: %s: the token was not taken: %s\n", shown.c_str(), problem->c_str());
      return kSendNotAllOk;
    }
    // Only the AUTH answer is removed; bytes behind it stay for the first command.
    pending.erase(0, pending.find('\n') + 1);
  }
  for (const std::string& command : commands) {
    std::optional<std::string> problem = SendAll(connection.fd.get(), command + "\n");
    if (!problem) problem = AwaitLine(connection.fd.get(), pending, patience);
    if (problem) {
      std::fprintf(err, "zefr: %s: %s not answered: %s\n", shown.c_str(), Named(command).c_str(),
                   problem->c_str());
      return kSendNotAllOk;
    }
    const std::size_t end = pending.find('\n');
    std::string answer = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (answer.ends_with('\r')) answer.pop_back();
    std::fprintf(out, "%s\n", answer.c_str());
    std::fflush(out);
    // An ERR answer does not stop the run: later commands are still sent, but the status stays
    // kSendNotAllOk and a closing WATCH is not followed.
    all_ok = all_ok && IsOk(answer);
  }
  if (!commands.empty() && IsWatch(commands.back()) && all_ok) {
    FollowEvents(connection.fd.get(), pending, out);
  }
  return all_ok ? kSendAllOk : kSendNotAllOk;
}

}  // namespace zefr
