#include "control/control_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zefr {
namespace {

constexpr int kBacklog = 16;
// What one Service call reads from one client at most, so that a client that
// sends without pause does not hold up the others.
constexpr std::size_t kReadBudget = 64 * 1024;
constexpr char kTooManyClients[] = "ERR too many clients (16 at most)\n";
constexpr char kLineTooLong[] = "ERR line longer than 1024 bytes\n";
constexpr char kTooManyUnread[] =
    "ERR more than 64 KiB of replies wait unread: connection closed\n";
// Replies gathered up to this size go out together.
constexpr std::size_t kWriteAt = 4096;

std::string Reason(std::string_view what, int error) {
  return "cannot listen on " + std::string(what) + ": " + std::strerror(error);
}

// Sends what the socket takes now; the number of bytes sent, or -1 when the
// client is gone.
ssize_t SendSome(int fd, std::string_view bytes) {
  for (;;) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

}  // namespace

ControlServer::~ControlServer() {
  // The socket file goes only while it is still the one this server made.
  struct stat info {};
  if (unix_file_ && ::lstat(unix_path_.c_str(), &info) == 0 &&
      std::make_pair(info.st_dev, info.st_ino) == *unix_file_) {
    ::unlink(unix_path_.c_str());
  }
}

std::optional<std::string> ControlServer::ListenUnix(const std::filesystem::path& path,
                                                     const std::optional<SocketGroup>& group) {
  const std::string shown = "\"" + path.string() + "\"";
  if (unix_file_) return Reason(shown, EALREADY);
  UnixListener made;
  if (std::optional<std::string> problem = ListenOnUnixSocket(path, group, kBacklog, made)) {
    return "cannot listen on " + shown + ": " + *problem;
  }
  listeners_.push_back(std::move(made.fd));
  unix_path_ = path;
  unix_file_ = std::make_pair(made.device, made.inode);
  return std::nullopt;
}

std::optional<std::string> ControlServer::ListenTcp(const TcpAddress& address) {
  const bool v6 = address.host.find(':') != std::string::npos;
  const std::string shown =
      (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const int lookup =
      ::getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found);
  if (lookup != 0 || !found) {
    return "cannot listen on " + shown + ": " + ::gai_strerror(lookup);
  }
  station::FileDescriptor fd(
      ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  int error = fd.valid() ? 0 : errno;
  if (fd.valid()) {
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (found->ai_family == AF_INET6) {
      ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    if (::bind(fd.get(), found->ai_addr, found->ai_addrlen) != 0 ||
        ::listen(fd.get(), kBacklog) != 0) {
      error = errno;
    }
  }
  ::freeaddrinfo(found);
  if (error != 0) return Reason(shown, error);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
  tcp_port_ =
      ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                        : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
  listeners_.push_back(std::move(fd));
  return std::nullopt;
}

std::vector<pollfd> ControlServer::PollFds() const {
  std::vector<pollfd> fds;
  for (const station::FileDescriptor& listener : listeners_) {
    fds.push_back({listener.get(), POLLIN, 0});
  }
  for (const Client& client : clients_) {
    // The end of a client is seen in the same poll, so that one that left
    // never holds a place.
    short events = client.reading ? POLLIN | POLLRDHUP : 0;
    if (!client.output.empty()) events |= POLLOUT;
    fds.push_back({client.fd.get(), events, 0});
  }
  return fds;
}

std::size_t ControlServer::watcher_count() const {
  return static_cast<std::size_t>(std::count_if(
      clients_.begin(), clients_.end(), [](const Client& client) { return client.watching; }));
}

void ControlServer::Accept(int listener) {
  for (;;) {
    station::FileDescriptor fd(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // nothing more waits, or the system is out of descriptors for now
    }
    if (clients_.size() >= kMaxControlClients) {
      SendSome(fd.get(), kTooManyClients);
      continue;
    }
    clients_.push_back(Client{std::move(fd), {}, {}, true, false, false});
  }
}

bool ControlServer::Read(Client& client, const LineHandler& handle) {
  char buffer[4096];
  std::size_t taken = 0;
  bool ended = false;
  while (taken < kReadBudget) {
    const ssize_t n = ::recv(client.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) return false;
    if (n == 0) {
      ended = true;
      break;
    }
    taken += static_cast<std::size_t>(n);
    client.input.append(buffer, static_cast<std::size_t>(n));
  }

  // A line's length leaves out its line end, LF or CR LF.
  const auto too_long = [](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line.size() > kMaxControlLine;
  };
  // Each reply goes out as soon as enough of them wait, so that a client
  // that reads only after it has sent all its lines still gets them all.
  const auto answer = [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const ControlAnswer reply = handle(line);
    client.output += reply.line;
    client.output += '\n';
    if (reply.watch) client.watching = true;
    return client.output.size() < kWriteAt || WriteWithinLimit(client);
  };
  std::size_t start = 0;
  for (std::size_t end; (end = client.input.find('\n', start)) != std::string::npos;
       start = end + 1) {
    if (too_long(std::string_view(client.input).substr(start, end - start))) break;
    if (!answer(std::string_view(client.input).substr(start, end - start))) return false;
  }
  client.input.erase(0, start);
  if (too_long(std::string_view(client.input).substr(0, client.input.find('\n')))) {
    client.output += kLineTooLong;
    client.input.clear();
    client.reading = false;
    client.watching = false;
    return true;
  }
  if (ended) {
    // A last line without its line end still counts.
    if (!client.input.empty() && !answer(client.input)) return false;
    client.input.clear();
    client.reading = false;
    client.watching = false;
  }
  return true;
}

bool ControlServer::Write(Client& client) {
  if (client.output.empty()) return true;
  const ssize_t sent = SendSome(client.fd.get(), client.output);
  if (sent < 0) return false;
  client.output.erase(0, static_cast<std::size_t>(sent));
  return true;
}

bool ControlServer::WriteWithinLimit(Client& client) {
  if (!Write(client)) return false;
  if (client.output.size() <= kMaxClientOutput) return true;
  // What waits unsent is thrown away; the last line goes in only if the
  // socket still has room for it.
  SendSome(client.fd.get(), kTooManyUnread);
  if (log_) {
    log_("control client dropped: more than " + std::to_string(kMaxClientOutput / 1024) +
         " KiB of replies waited unread while it sent more");
  }
  return false;
}

void ControlServer::Notify(std::string_view line) {
  for (Client& client : clients_) {
    if (!client.watching || client.dropped) continue;
    client.output += line;
    client.output += '\n';
    if (!WriteWithinLimit(client)) client.dropped = true;
  }
  CloseDropped();
}

void ControlServer::CloseDropped() {
  std::erase_if(clients_, [](const Client& client) { return client.dropped; });
}

void ControlServer::Service(std::span<const pollfd> polled, const LineHandler& handle) {
  const auto revents_of = [&](int fd) -> short {
    for (const pollfd& entry : polled) {
      if (entry.fd == fd) return entry.revents;
    }
    return 0;
  };
  for (Client& client : clients_) {
    const short ready = revents_of(client.fd.get());
    if (ready & POLLNVAL) {
      client.dropped = true;
      continue;
    }
    bool keep = true;
    if (client.reading && (ready & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) {
      keep = Read(client, handle);
    }
    if (keep) keep = WriteWithinLimit(client);
    if (keep && !client.reading) {
      // A client whose end came, or whose line was too long, goes once its
      // replies are out; a line too long is the last thing it is told.
      keep = !client.output.empty() && (ready & (POLLHUP | POLLERR)) == 0;
    }
    client.dropped = !keep;
  }
  CloseDropped();
  for (const station::FileDescriptor& listener : listeners_) {
    if (revents_of(listener.get()) & POLLIN) Accept(listener.get());
  }
}

}  // namespace zefr
