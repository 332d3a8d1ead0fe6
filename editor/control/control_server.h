// The listening side of the control interface: a Unix socket and/or a TCP
// port, up to 16 clients, all without blocking, for the editor's poll loop.
//
//   ControlServer server;
//   if (auto error = server.ListenUnix(path)) ...
//   loop: poll(server.PollFds() + the editor's own descriptors, timeout)
//         server.Service([&](std::string_view line) { return reply; });
//
// Replies are sent as they are given, one line each. Nothing a client does
// (never reading, sending a byte now and then, a line without end) makes a
// call wait: a line longer than kMaxControlLine is answered with ERR and the
// client closed, a client whose unsent replies pass kMaxClientOutput is
// dropped, and beyond kMaxControlClients a new client gets ERR and is closed.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/line_framing.h"
#include "control/unix_socket.h"
#include "options.h"

namespace zefr {

inline constexpr std::size_t kMaxControlClients = 16;
inline constexpr std::size_t kMaxClientOutput = 64 * 1024;

class ControlServer {
 public:
  ControlServer() = default;
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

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
  // reading, and for writing where replies wait.
  std::vector<pollfd> PollFds() const;

  // Takes a client's complete line (without its line end or a CR before it)
  // and returns the reply line (without line end).
  using LineHandler = std::function<std::string(std::string_view line)>;

  // Accepts, reads and writes what is ready, without waiting, and calls
  // `handle` for each complete line in the order the lines came.
  void Service(const LineHandler& handle);

  std::size_t client_count() const { return clients_.size(); }

 private:
  struct Client {
    int fd = -1;
    std::string input;
    std::string output;
    bool reading = true;  // false after the client's end or a line too long
  };

  void Accept(int listener, const LineHandler& handle);
  // Drops the clients whose end has come but not yet been seen, their last
  // lines answered, so that a client that left never holds a place.
  void DropEndedClients(const LineHandler& handle);
  // False when the client is to be dropped.
  bool Read(Client& client, const LineHandler& handle);
  bool Write(Client& client);

  std::vector<int> listeners_;
  std::vector<Client> clients_;
  std::filesystem::path unix_path_;
  std::optional<std::pair<dev_t, ino_t>> unix_file_;
  std::uint16_t tcp_port_ = 0;
};

}  // namespace zefr
