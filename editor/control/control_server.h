// The listening side of the control interface: a Unix socket and/or a TCP
// port, up to 16 clients, all without blocking, for the editor's poll loop.
//
//   ControlServer server(log);
//   if (auto error = server.ListenUnix(path)) ...
//   loop: fds = server.PollFds();
//         poll(fds + the editor's own descriptors, timeout)   // the one poll of the turn
//         server.Service(fds, [&](std::string_view line) { return reply; });
//
// Replies are written as the client takes them, one line each, while its
// later lines are handled. Nothing a client does (never reading, sending a
// byte now and then, a line without end) makes a call wait: a line longer
// than kMaxControlLine is answered with ERR and the client closed; a client
// that goes on sending while more than kMaxClientOutput of its replies wait
// unread is told so in a last ERR line where its socket still takes one,
// logged and dropped; beyond kMaxControlClients a new client gets ERR and is
// closed. A client may ask to watch: it then also gets each line of Notify.
//
// Before a line reaches the handler, each client's bytes pass its
// ClientFraming: with a token the first line must be AUTH with it, and a
// first line that is an HTTP request closes the connection at once (each
// logged). A client that sends no complete line for the idle limit is closed,
// unless it watches; when all places are taken, a newcomer takes the place
// of the client idle longest that does not watch (one that has not yet
// given its AUTH first). When the system is out of descriptors, the
// listeners rest for a second instead of waking every poll.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_descriptor.h"
#include "control/line_framing.h"
#include "control/unix_socket.h"
#include "options.h"

namespace zefr {

inline constexpr std::size_t kMaxControlClients = 16;
inline constexpr std::size_t kMaxClientOutput = 64 * 1024;

// The reply to one line, and whether the client watches from now on.
struct ControlAnswer {
  ControlAnswer(std::string reply) : line(std::move(reply)) {}  // NOLINT: a plain reply
  ControlAnswer(const char* reply) : line(reply) {}             // NOLINT: a plain reply
  ControlAnswer(std::string reply, bool starts_watching)
      : line(std::move(reply)), watch(starts_watching) {}
  std::string line;  // without line end
  bool watch = false;
};

// Who may stay connected, and for how long without a line.
struct ControlAccess {
  std::string token;              // what AUTH must give first; empty for no AUTH
  std::chrono::seconds idle{60};  // 0: no client is closed for idling
};

class ControlServer {
 public:
  using Clock = std::chrono::steady_clock;
  // Takes one line for the log (without its time or line end): a client
  // dropped or closed and why, the listeners resting.
  using Log = std::function<void(const std::string& line)>;
  explicit ControlServer(Log log = {}, ControlAccess access = {})
      : log_(std::move(log)), access_(std::move(access)) {}
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // From now on every client must first give `token` with AUTH; before the
  // first client comes.
  void RequireToken(std::string token) { access_.token = std::move(token); }

  // Listens on a Unix socket at `path`, mode 0600, or 0660 with `group`. A
  // socket already there that no one listens on is taken for one left by an
  // editor that was killed and replaced (the caller holds the one-editor lock
  // of the folder); a socket that still has its listener, or anything else
  // there, stays and the listening fails. The socket is removed when the
  // server ends. Returns nothing on success, else a text naming the path and
  // the reason.
  std::optional<std::string> ListenUnix(const std::filesystem::path& path,
                                        const std::optional<SocketGroup>& group = {});

  // Listens on a numeric IPv4 or IPv6 address; port 0 takes a free port.
  std::optional<std::string> ListenTcp(const TcpAddress& address);
  std::uint16_t tcp_port() const { return tcp_port_; }

  // The descriptors for the caller's poll: the listeners and the clients for
  // reading and for their end, and for writing where replies wait.
  std::vector<pollfd> PollFds() const;

  // Takes a client's complete line (without its line end or a CR before it)
  // and returns the reply.
  using LineHandler = std::function<ControlAnswer(std::string_view line)>;

  // After the caller's poll of what PollFds gave (`polled`, with its
  // revents): reads and writes what is ready, without waiting and without a
  // poll of its own, and calls `handle` for each complete line in the order
  // the lines came; then accepts the clients that wait, whose lines are read
  // in a later turn. Clients idle past the limit at `now` are closed.
  void Service(std::span<const pollfd> polled, const LineHandler& handle,
               Clock::time_point now = Clock::now());

  // When Service has something to do without any descriptor being ready (an
  // idle client's limit, the listeners' rest ending); nothing when nothing
  // waits.
  std::optional<Clock::time_point> WakeAt() const;

  // One line (without line end) to every watching client, counted against
  // its reply limit.
  void Notify(std::string_view line);

  std::size_t client_count() const { return clients_.size(); }
  std::size_t watcher_count() const;

  // While `handle` runs: the client whose line it has, as the log names it
  // ("uid:1000,pid:4242" on the Unix socket, "192.0.2.7:51234" or
  // "[2001:db8::7]:51234" over TCP); empty otherwise.
  const std::string& handling_client() const { return handling_client_; }

 private:
  struct Client {
    station::FileDescriptor fd;
    ClientFraming framing;
    std::string peer;             // who it is, for the log
    std::string id;               // the same in the log's fixed form
    Clock::time_point last_line;  // since its last complete line, or its coming
    std::string output;
    bool reading = true;  // false after the client's end or a line too long
    bool watching = false;
    bool dropped = false;  // to be closed at the end of the turn
  };

  void Accept(int listener, Clock::time_point now);
  // The client that a newcomer may replace, or nullptr when every place is
  // held by a watching client.
  Client* ToMakeRoom();
  // Closes ToMakeRoom(); false when there is none.
  bool MakeRoom();
  // False when the client is to be dropped.
  bool Read(Client& client, const LineHandler& handle, Clock::time_point now);
  // Stops reading the client: what it is told last, and the log line.
  void Closing(Client& client, std::string_view last_reply, const std::string& why);
  bool Write(Client& client);
  // Sends what the socket takes now; drops the client, with a last ERR line
  // and a log line, when more than kMaxClientOutput still waits. False then.
  bool WriteWithinLimit(Client& client);
  void CloseDropped();

  Log log_;
  ControlAccess access_;
  std::vector<station::FileDescriptor> listeners_;
  // Out of descriptors: no listener is polled until then.
  std::optional<Clock::time_point> listeners_rest_until_;
  bool told_out_of_descriptors_ = false;
  std::vector<Client> clients_;
  std::string handling_client_;
  std::filesystem::path unix_path_;
  std::optional<std::pair<dev_t, ino_t>> unix_file_;
  std::uint16_t tcp_port_ = 0;
};

}  // namespace zefr
