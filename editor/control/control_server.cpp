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
  for (const Client& client : clients_) ::close(client.fd);
  for (int listener : listeners_) ::close(listener);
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
  listeners_.push_back(made.fd.Release());
  unix_path_ = path;
  unix_file_ = std::make_pair(made.device, made.inode);
  return std::nullopt;
}

std::optional<std::string> ControlServer::ListenTcp(const TcpAddress& address) {
  const std::string shown = TcpAddressText(address);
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
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (found->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, kBacklog) != 0) {
      error = errno;
    }
  }
  ::freeaddrinfo(found);
  if (error != 0) {
    if (fd >= 0) ::close(fd);
    return Reason(shown, error);
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  tcp_port_ =
      ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                        : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
  listeners_.push_back(fd);
  return std::nullopt;
}

std::vector<pollfd> ControlServer::PollFds() const {
  std::vector<pollfd> fds;
  for (int listener : listeners_) fds.push_back({listener, POLLIN, 0});
  for (const Client& client : clients_) {
    short events = client.reading ? POLLIN : 0;
    if (!client.output.empty()) events |= POLLOUT;
    fds.push_back({client.fd, events, 0});
  }
  return fds;
}

void ControlServer::DropEndedClients(const LineHandler& handle) {
  std::vector<pollfd> fds;
  for (const Client& client : clients_) fds.push_back({client.fd, POLLRDHUP, 0});
  while (::poll(fds.data(), fds.size(), 0) < 0) {
    if (errno != EINTR) return;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    const bool ended = (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (ended) {
      if (clients_[i].reading) Read(clients_[i], handle);
      Write(clients_[i]);
      ::close(clients_[i].fd);
      continue;
    }
    if (kept != i) clients_[kept] = std::move(clients_[i]);
    ++kept;
  }
  clients_.resize(kept);
}

void ControlServer::Accept(int listener, const LineHandler& handle) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // nothing more waits, or the system is out of descriptors for now
    }
    if (clients_.size() >= kMaxControlClients) DropEndedClients(handle);
    if (clients_.size() >= kMaxControlClients) {
      SendSome(fd, kTooManyClients);
      ::close(fd);
      continue;
    }
    clients_.push_back(Client{fd, {}, {}, true});
  }
}

bool ControlServer::Read(Client& client, const LineHandler& handle) {
  char buffer[4096];
  std::size_t taken = 0;
  bool ended = false;
  while (taken < kReadBudget) {
    const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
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
  std::size_t start = 0;
  const auto answer = [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    client.output += handle(line);
    client.output += '\n';
  };
  for (std::size_t end; (end = client.input.find('\n', start)) != std::string::npos;
       start = end + 1) {
    if (too_long(std::string_view(client.input).substr(start, end - start))) break;
    answer(std::string_view(client.input).substr(start, end - start));
    if (client.output.size() > kMaxClientOutput) return false;
  }
  client.input.erase(0, start);
  if (too_long(std::string_view(client.input).substr(0, client.input.find('\n')))) {
    client.output += kLineTooLong;
    client.input.clear();
    client.reading = false;
    return true;
  }
  if (ended) {
    // A last line without its line end still counts.
    if (!client.input.empty()) answer(client.input);
    client.input.clear();
    client.reading = false;
  }
  return client.output.size() <= kMaxClientOutput;
}

bool ControlServer::Write(Client& client) {
  if (client.output.empty()) return true;
  const ssize_t sent = SendSome(client.fd, client.output);
  if (sent < 0) return false;
  client.output.erase(0, static_cast<std::size_t>(sent));
  return true;
}

void ControlServer::Service(const LineHandler& handle) {
  std::vector<pollfd> fds = PollFds();
  if (fds.empty()) return;
  while (::poll(fds.data(), fds.size(), 0) < 0) {
    if (errno != EINTR) return;
  }
  // The clients first, by their place in `fds`; new ones join afterwards.
  std::vector<bool> keep(clients_.size(), true);
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    Client& client = clients_[i];
    const short ready = fds[listeners_.size() + i].revents;
    if (ready & POLLNVAL) {
      keep[i] = false;
      continue;
    }
    if (client.reading && (ready & (POLLIN | POLLHUP | POLLERR))) keep[i] = Read(client, handle);
    if (keep[i]) keep[i] = Write(client);
    if (keep[i] && !client.reading) {
      // A client whose end came, or whose line was too long, goes once its
      // replies are out; a line too long is the last thing it is told.
      keep[i] = !client.output.empty() && (ready & (POLLHUP | POLLERR)) == 0;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    if (keep[i]) {
      if (kept != i) clients_[kept] = std::move(clients_[i]);
      ++kept;
    } else {
      ::close(clients_[i].fd);
    }
  }
  clients_.resize(kept);
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    if (fds[i].revents & POLLIN) Accept(listeners_[i], handle);
  }
}

}  // namespace zefr
