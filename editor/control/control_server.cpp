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
#include <tuple>
#include <utility>

namespace zefr {
namespace {

constexpr int kBacklog = 16;
// What one Service call reads from one client at most, so that a client that
// sends without pause does not hold up the others.
constexpr std::size_t kReadBudget = 64 * 1024;
constexpr char kTooManyClients[] = "ERR too many clients (16 at most)\n";
constexpr char kMadeRoom[] = "ERR closed to make room for a new client\n";
constexpr char kIdle[] = "ERR no line for too long: connection closed\n";
// How long the listeners rest when the system is out of descriptors.
constexpr std::chrono::seconds kListenerRest{1};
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

// "192.0.2.7:51234", "[2001:db8::7]:51234" of a TCP client.
std::string PeerName(const sockaddr_storage& address, socklen_t length) {
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (address.ss_family == AF_UNIX ||
      ::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "on the socket";
  }
  const bool v6 = address.ss_family == AF_INET6;
  return (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + port;
}

// A Unix socket client as the kernel tells it: "process 1234 of user 1000",
// and in the log's fixed form "uid:1000,pid:1234".
std::pair<std::string, std::string> UnixPeerNames(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return {"on the socket", "unix"};
  }
  return {
      "process " + std::to_string(credentials.pid) + " of user " + std::to_string(credentials.uid),
      "uid:" + std::to_string(credentials.uid) + ",pid:" + std::to_string(credentials.pid)};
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
  // Resting listeners stay in the list, asked for nothing.
  const short accepting = listeners_rest_until_ ? 0 : POLLIN;
  for (const station::FileDescriptor& listener : listeners_) {
    fds.push_back({listener.get(), accepting, 0});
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

std::optional<ControlServer::Clock::time_point> ControlServer::WakeAt() const {
  std::optional<Clock::time_point> wake = listeners_rest_until_;
  if (access_.idle.count() > 0) {
    for (const Client& client : clients_) {
      if (client.watching || !client.reading) continue;
      const Clock::time_point limit = client.last_line + access_.idle;
      if (!wake || limit < *wake) wake = limit;
    }
  }
  return wake;
}

ControlServer::Client* ControlServer::ToMakeRoom() {
  // A client on its way out goes first, then one yet to give its AUTH, then
  // the one idle longest.
  const auto rank = [](const Client& client) {
    return !client.reading ? 0 : !client.framing.authenticated() ? 1 : 2;
  };
  const auto before = [&](const Client& a, const Client& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a.last_line < b.last_line;
  };
  Client* chosen = nullptr;
  for (Client& client : clients_) {
    if (client.watching) continue;
    if (!chosen || before(client, *chosen)) chosen = &client;
  }
  return chosen;
}

bool ControlServer::MakeRoom() {
  Client* chosen = ToMakeRoom();
  if (!chosen) return false;
  SendSome(chosen->fd.get(), kMadeRoom);
  if (log_) {
    log_("control client " + chosen->peer +
         " closed: all places were taken and it had been idle longest");
  }
  clients_.erase(clients_.begin() + (chosen - clients_.data()));
  return true;
}

void ControlServer::Accept(int listener, Clock::time_point now) {
  for (;;) {
    // After a burst of clients the first of them, not read yet, are not idle:
    // the newcomers wait in the listen queue until the next turn has read them.
    if (clients_.size() >= kMaxControlClients) {
      const Client* replaced = ToMakeRoom();
      if (replaced && replaced->reading && replaced->last_line >= now) return;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    station::FileDescriptor fd(::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The client stays queued and the listener readable: polled again at
        // once, it would wake every turn until a descriptor came free.
        const int error = errno;
        listeners_rest_until_ = now + kListenerRest;
        if (log_ && !told_out_of_descriptors_) {
          log_(std::string("control: cannot take a new client: ") + std::strerror(error) +
               "; new clients wait, tried again every second");
        }
        told_out_of_descriptors_ = true;
      }
      return;  // nothing more waits
    }
    told_out_of_descriptors_ = false;
    if (clients_.size() >= kMaxControlClients && !MakeRoom()) {
      SendSome(fd.get(), kTooManyClients);
      continue;
    }
    Client client{std::move(fd),
                  ClientFraming(access_.token),
                  PeerName(address, length),
                  PeerName(address, length),
                  now,
                  {},
                  true,
                  false,
                  false};
    if (address.ss_family == AF_UNIX) {
      std::tie(client.peer, client.id) = UnixPeerNames(client.fd.get());
    }
    clients_.push_back(std::move(client));
  }
}

void ControlServer::Closing(Client& client, std::string_view last_reply, const std::string& why) {
  client.output += last_reply;
  client.reading = false;
  client.watching = false;
  if (log_) log_("control client " + client.peer + " closed: " + why);
}

bool ControlServer::Read(Client& client, const LineHandler& handle, Clock::time_point now) {
  char buffer[4096];
  std::size_t taken = 0;
  std::vector<FramedStep> steps;
  const std::size_t lines_before = client.framing.lines();
  while (taken < kReadBudget && !client.framing.closed()) {
    const ssize_t n = ::recv(client.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) return false;
    if (n == 0) {
      // A last line without its line end still counts.
      client.framing.End(steps);
      break;
    }
    taken += static_cast<std::size_t>(n);
    client.framing.Take(std::string_view(buffer, static_cast<std::size_t>(n)), steps);
  }
  if (client.framing.lines() != lines_before) client.last_line = now;

  // Each reply goes out as soon as enough of them wait, so that a client
  // that reads only after it has sent all its lines still gets them all.
  for (const FramedStep& step : steps) {
    switch (step.kind) {
      case FramedStep::Kind::kCommand: {
        handling_client_ = client.id;
        const ControlAnswer reply = handle(step.text);
        handling_client_.clear();
        client.output += reply.line;
        client.output += '\n';
        if (reply.watch) client.watching = true;
        break;
      }
      case FramedStep::Kind::kReply:
        client.output += step.text;
        client.output += '\n';
        break;
      case FramedStep::Kind::kClose:
        Closing(client, "", step.text);
        break;
    }
    if (client.output.size() >= kWriteAt && !WriteWithinLimit(client)) return false;
  }
  if (client.framing.closed()) {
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

void ControlServer::Service(std::span<const pollfd> polled, const LineHandler& handle,
                            Clock::time_point now) {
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
      keep = Read(client, handle, now);
    }
    if (keep && client.reading && !client.watching && access_.idle.count() > 0 &&
        now - client.last_line >= access_.idle) {
      Closing(client, kIdle, "no line for " + std::to_string(access_.idle.count()) + " s");
    }
    if (keep) keep = WriteWithinLimit(client);
    if (keep && !client.reading) {
      // A client whose end came, or that is closed, goes once its replies
      // are out; the reason is the last thing it is told.
      keep = !client.output.empty() && (ready & (POLLHUP | POLLERR)) == 0;
    }
    client.dropped = !keep;
  }
  CloseDropped();
  if (listeners_rest_until_ && now >= *listeners_rest_until_) {
    // Polled again from the next turn on.
    listeners_rest_until_.reset();
    return;
  }
  if (listeners_rest_until_) return;
  for (const station::FileDescriptor& listener : listeners_) {
    if (revents_of(listener.get()) & POLLIN) Accept(listener.get(), now);
  }
}

}  // namespace zefr
