/*
 * Runs a ControlServer and its clients in one thread, over real Unix and loopback TCP sockets.
 * Turn does one poll and one Service; Pump repeats that, drains the clients and stops when a
 * condition holds. Because nothing else serves the sockets, a client here must not block waiting
 * for the server: it sends little, or without waiting, and reads without waiting. Tests of time
 * limits pass their own time points to the server, so an hour passes without any waiting. Socket
 * paths are relative to the scratch folder, which has to exist before the server listens.
 */
#include "control/control_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace zefr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

constexpr char kSocket[] = "zefr.sock";

// A client's socket, closed at the end of its scope.
class TestClient {
 public:
  // Takes over the descriptor and closes it in the destructor, so the caller must not close it
  // too.
  explicit TestClient(int fd) : fd_(fd) {}
  ~TestClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same number twice, and by then it might belong to another socket.
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // Gives null when the connection fails, so tests can also use it to ask whether anyone listens.
  // Success means only that the kernel has queued the connection; the server takes it in a later
  // turn.
  static std::unique_ptr<TestClient> Unix(const char* path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name has to fit sun_path together with its end zero, which the short relative names used
    // here do.
    std::strcpy(address.sun_path, path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<TestClient>(fd);
  }
  static std::unique_ptr<TestClient> Tcp(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<TestClient>(fd);
  }

  void Send(std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the whole test program. This send may block, so it suits short texts only; larger
    // amounts go through SendSome or a loop with MSG_DONTWAIT.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Sends what the socket takes now.
  void SendSome(std::string_view bytes) {
    (void)::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  // Closes only the sending half: the server sees the end of the input, and its last replies can
  // still be read.
  void EndSending() { ::shutdown(fd_, SHUT_WR); }
  // Takes what has come without waiting; true once the server has closed.
  bool Receive() {
    // Reads until the socket is empty, as one call may return only part of what has come.
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        received_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      // A return of 0 is the orderly end. Of the errors, "nothing there now" and an interruption
      // leave the connection open; others, such as a reset, count as closed.
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
      return closed_;
    }
  }
  const std::string& received() const { return received_; }
  bool closed() const { return closed_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  // Everything since the connection began, not cleared between steps. The expected texts in the
  // tests therefore grow from one check to the next.
  std::string received_;
  bool closed_ = false;
};

// One turn of the server as the editor's loop runs it: one poll, waiting up
// to `wait_ms`, then the service of what it found.
// The server's clock reads `now` when one is given.
void Turn(ControlServer& server, const ControlServer::LineHandler& handle, int wait_ms = 0,
          std::optional<ControlServer::Clock::time_point> now = std::nullopt) {
  // Service gets the very list that was polled, since the results are in its entries. A fresh list
  // would carry none.
  std::vector<pollfd> fds = server.PollFds();
  ::poll(fds.data(), fds.size(), wait_ms);
  server.Service(fds, handle, now.value_or(ControlServer::Clock::now()));
}

// Serves and collects until `done` holds; a bounded number of rounds, each
// waiting at most a moment for something to happen.
template <typename Done>
bool Pump(ControlServer& server, const ControlServer::LineHandler& handle,
          const std::vector<TestClient*>& clients, Done done,
          std::optional<ControlServer::Clock::time_point> now = std::nullopt) {
  // With 20 ms per poll, 500 rounds give up after about 10 s of waiting. The condition is checked
  // after a turn and a read, so at least one turn runs even when it holds from the start.
  for (int round = 0; round < 500; ++round) {
    Turn(server, handle, 20, now);
    for (TestClient* client : clients) client->Receive();
    if (done()) return true;
  }
  return false;
}

// Replies "R:" and the line, and keeps the lines.
struct Echo {
  std::vector<std::string> lines;
  // The handler keeps a pointer to this object, so the Echo must outlive every turn that uses it.
  ControlServer::LineHandler handler() {
    return [this](std::string_view line) {
      lines.emplace_back(line);
      return "R:" + std::string(line);
    };
  }
};

TEST(ControlServer, UnixSocketAnswersEachLineInOrder) {
  ScratchDir dir;
  ControlServer server;
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  struct stat info {};
  // lstat looks at the entry itself and would not follow a link to some other file.
  ASSERT_EQ(::lstat(kSocket, &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  Echo echo;
  auto client = TestClient::Unix(kSocket);
  ASSERT_TRUE(client);
  // Three cases in one write: a line with LF, one with CR LF whose CR must not reach the handler,
  // and the start of a line whose end comes later. The server has to keep "RT=hal" until then and
  // answer only twice.
  client->Send("RT=one\nSTATUS\r\nRT=hal");
  ASSERT_TRUE(Pump(server, echo.handler(), {client.get()}, [&] {
    return client->received() == "R:RT=one\nR:STATUS\n";
  })) << client->received();
  // Completes the kept part to "RT=half a line". The empty line after it is handed to the handler
  // like any other.
  client->Send("f a line\n\n");
  ASSERT_TRUE(Pump(server, echo.handler(), {client.get()}, [&] {
    return client->received() == "R:RT=one\nR:STATUS\nR:RT=half a line\nR:\n";
  })) << client->received();
  EXPECT_EQ(echo.lines, (std::vector<std::string>{"RT=one", "STATUS", "RT=half a line", ""}));
  EXPECT_EQ(server.client_count(), 1u);

  // A last line without its end still counts; then the server closes.
  client->Send("UPLOAD");
  client->EndSending();
  // The wait is for the close, so the reply to the unfinished line must have been sent before the
  // server let go of the connection.
  ASSERT_TRUE(Pump(server, echo.handler(), {client.get()}, [&] { return client->closed(); }));
  EXPECT_TRUE(client->received().ends_with("R:UPLOAD\n"));
  EXPECT_EQ(server.client_count(), 0u);
}

// The socket's folder holds nothing else afterwards: the private folder it was bound in is gone.
std::vector<std::string> FolderEntries() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  // The order in which a folder is listed is not defined, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ControlServer, TheSocketHasItsModeAndGroupFromTheStartAndNothingIsLeftBeside) {
  ScratchDir dir;
  {
    ControlServer server;
    ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
    struct stat info {};
    ASSERT_EQ(::lstat(kSocket, &info), 0);
    // Without a group, only the owner may read and write the socket.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_gid, ::getegid());
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{kSocket});
    EXPECT_TRUE(TestClient::Unix(kSocket));
  }
  // Another group than the process's own: any for root, else one of this user's.
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
  // The first call only counts the groups, the second fills the list. The resize keeps as many
  // entries as were really written.
  groups.resize(
      static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
  std::optional<SocketGroup> other;
  // Root may give a file to any group, so a well-known one serves. Other users may choose only
  // among groups they belong to.
  if (::geteuid() == 0) other = FindGroup("lp");
  // Takes the first group that differs from the effective one, because with the same group a
  // missing change of group would not be noticed.
  for (gid_t id : groups) {
    if (!other && id != ::getegid()) other = FindGroup(std::to_string(id));
  }
  // A user with a single group falls back to that one. The test then still checks the mode, though
  // not a change of group.
  if (!other) other = FindGroup(std::to_string(::getegid()));
  ASSERT_TRUE(other);
  ControlServer server;
  ASSERT_EQ(server.ListenUnix("sub.sock", other), std::nullopt);
  struct stat info {};
  ASSERT_EQ(::lstat("sub.sock", &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // Naming a group opens the socket to it: 0660 here, against 0600 above where none was given.
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  EXPECT_EQ(info.st_gid, other->id) << other->name;
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"sub.sock"});
  EXPECT_TRUE(TestClient::Unix("sub.sock"));
}

TEST(ControlServer, GroupsByNameOrNumber) {
  ASSERT_TRUE(FindGroup("root"));
  EXPECT_EQ(FindGroup("root")->id, 0u);
  // A number is looked up as well, so the result carries the name that belongs to it. Only decimal
  // digits count as a number: "0x1" is refused below rather than read as 1.
  EXPECT_EQ(FindGroup("0"), (SocketGroup{0, "root"}));
  EXPECT_EQ(FindGroup("no-such-group-here"), std::nullopt);
  EXPECT_EQ(FindGroup(""), std::nullopt);
  EXPECT_EQ(FindGroup("0x1"), std::nullopt);
}

TEST(ControlServer, EveryDescriptorStaysOutOfTheLoadersProcess) {
  ScratchDir dir;
  ControlServer server;
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  ASSERT_EQ(server.ListenTcp({"127.0.0.1", 0}), std::nullopt);
  auto client = TestClient::Unix(kSocket);
  Echo echo;
  // Connecting only queues the client; this waits until the server has accepted it, so that its
  // descriptor is in the list too.
  ASSERT_TRUE(Pump(server, echo.handler(), {}, [&] { return server.client_count() == 1; }));
  const std::vector<pollfd> fds = server.PollFds();
  // The Unix listener, the TCP listener and the one accepted client.
  ASSERT_EQ(fds.size(), 3u);
  for (const pollfd& fd : fds) {
    // Close-on-exec is a descriptor flag (F_GETFD) and non-blocking a status flag (F_GETFL), hence
    // two queries. Without the first, a started program would inherit the socket and could hold
    // the connection open after the server closed it. Without the second, one client could stall
    // the editor's loop.
    EXPECT_TRUE(::fcntl(fd.fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(fd.fd, F_GETFL) & O_NONBLOCK);
  }
}

TEST(ControlServer, AStaleSocketIsReplacedAnythingElseIsLeft) {
  ScratchDir dir;
  {
    // A socket file that no one listens on any more, as a killed editor leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, kSocket);
    // The bind creates the file, and closing the descriptor does not remove it. What remains is a
    // socket file to which every connection is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  {
    ControlServer server;
    ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
    // A connection shows that the path now leads to the new listener and not to the leftover file.
    auto client = TestClient::Unix(kSocket);
    ASSERT_TRUE(client);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(kSocket)));  // removed at the server's end

  // An ordinary file at the path belongs to someone else: the server must report the error and
  // keep the content as it is.
  WriteBytes("pages.txt", "kept");
  ControlServer server;
  EXPECT_EQ(server.ListenUnix("pages.txt"), "cannot listen on \"pages.txt\": File exists");
  EXPECT_EQ(ReadBytes("pages.txt"), "kept");
  EXPECT_EQ(server.ListenUnix("no/such/dir/z.sock"),
            "cannot listen on \"no/such/dir/z.sock\": No such file or directory");
  // After a failed ListenUnix no listener may remain in the list, or the loop would poll a socket
  // that serves nothing.
  EXPECT_TRUE(server.PollFds().empty());
}

TEST(ControlServer, ASocketThatStillHasItsListenerIsLeft) {
  ScratchDir dir;
  ControlServer first;
  ASSERT_EQ(first.ListenUnix(kSocket), std::nullopt);
  struct stat before {};
  ASSERT_EQ(::lstat(kSocket, &before), 0);

  ControlServer second;
  EXPECT_EQ(second.ListenUnix(kSocket), "cannot listen on \"zefr.sock\": Address already in use");
  EXPECT_TRUE(second.PollFds().empty());
  struct stat after {};
  ASSERT_EQ(::lstat(kSocket, &after), 0);
  // The same inode shows that the file was left alone; one removed and created anew would usually
  // have another number.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(TestClient::Unix(kSocket));  // the first server still takes clients
}

TEST(ControlServer, NothingButASocketIsRemovedOrFollowed) {
  ScratchDir dir;
  WriteBytes("target", "kept");
  // Makes the entry that stands in the way. The lambdas capture nothing, so they convert to plain
  // function pointers, and each returns 0 on success like the system call it wraps.
  struct Case {
    const char* what;
    int (*make)();
  };
  const Case cases[] = {
      {"FIFO", [] { return ::mkfifo(kSocket, 0600); }},
      {"directory", [] { return ::mkdir(kSocket, 0700); }},
      {"symbolic link to a file", [] { return ::symlink("target", kSocket); }},
      {"symbolic link to nothing", [] { return ::symlink("nowhere", kSocket); }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.make(), 0) << c.what;
    struct stat before {};
    // lstat again, so that for the two links the link itself is compared and not its target.
    ASSERT_EQ(::lstat(kSocket, &before), 0) << c.what;
    ControlServer server;
    EXPECT_EQ(server.ListenUnix(kSocket), "cannot listen on \"zefr.sock\": File exists") << c.what;
    struct stat after {};
    ASSERT_EQ(::lstat(kSocket, &after), 0) << c.what;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    // The link to nothing must not be followed either: no file may appear under the name it points
    // to.
    EXPECT_FALSE(fs::exists("nowhere")) << c.what;
    // Frees the path for the next case. For a link this removes the link only, and "target" is
    // checked after the loop.
    fs::remove(kSocket);
  }
  EXPECT_EQ(ReadBytes("target"), "kept");
}

TEST(ControlServer, TcpOnLoopback) {
  ControlServer server;
  ASSERT_EQ(server.ListenTcp({"127.0.0.1", 0}), std::nullopt);
  ASSERT_NE(server.tcp_port(), 0);
  // With a single listener and no client yet, the first entry is the TCP socket. Asking the kernel
  // for its address checks what was really bound, not what was requested.
  const int listener = server.PollFds().at(0).fd;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  // The socket must accept connections from this machine only.
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);

  Echo echo;
  auto client = TestClient::Tcp(server.tcp_port());
  ASSERT_TRUE(client);
  client->Send("PS0=RADIO\r\n");
  ASSERT_TRUE(Pump(server, echo.handler(), {client.get()},
                   [&] { return client->received() == "R:PS0=RADIO\n"; }));

  ControlServer other;
  // The first server still holds the port, so the second must fail with the system's message
  // instead of sharing it.
  EXPECT_EQ(other.ListenTcp({"127.0.0.1", server.tcp_port()}),
            "cannot listen on 127.0.0.1:" + std::to_string(server.tcp_port()) +
                ": Address already in use");
  // Text that is no address comes back as an error too, like a failed bind.
  EXPECT_TRUE(other.ListenTcp({"not an address", 4000}).has_value());
}

// Who sent a line, for the log: the Unix peer's user and process, the TCP address and port.
TEST(ControlServer, TheHandlerKnowsWhichClientsLineItHas) {
  ScratchDir dir;
  ControlServer server;
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  ASSERT_EQ(server.ListenTcp({"127.0.0.1", 0}), std::nullopt);
  std::vector<std::string> clients;
  // handling_client() is asked from inside the handler, the only time it has a value. The handler
  // refers to the server, which therefore has to be declared first.
  const ControlServer::LineHandler handle = [&](std::string_view line) {
    clients.push_back(std::string(line) + " from " + server.handling_client());
    return "OK";
  };
  auto unix_client = TestClient::Unix(kSocket);
  auto tcp_client = TestClient::Tcp(server.tcp_port());
  ASSERT_TRUE(unix_client && tcp_client);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // The client's own port is the one the server sees as the peer's port, so it is read here to
  // build the expected text.
  ASSERT_EQ(::getsockname(tcp_client->fd(), reinterpret_cast<sockaddr*>(&local), &length), 0);
  unix_client->Send("STATUS\n");
  // Each client is served to its end before the next one sends, which fixes the order of the
  // entries compared below.
  ASSERT_TRUE(
      Pump(server, handle, {unix_client.get()}, [&] { return unix_client->received() == "OK\n"; }));
  tcp_client->Send("HELP\n");
  ASSERT_TRUE(
      Pump(server, handle, {tcp_client.get()}, [&] { return tcp_client->received() == "OK\n"; }));
  // Server and client are the same process here, so the peer's user and process are the test's
  // own.
  EXPECT_EQ(clients, (std::vector<std::string>{
                         "STATUS from uid:" + std::to_string(::getuid()) +
                             ",pid:" + std::to_string(::getpid()),
                         "HELP from 127.0.0.1:" + std::to_string(ntohs(local.sin_port))}));
  EXPECT_EQ(server.handling_client(), "") << "only while a line is handled";
}

TEST(ControlServer, ASeventeenthClientTakesThePlaceOfTheOneIdleLongest) {
  ScratchDir dir;
  std::vector<std::string> log;
  ControlServer server([&](const std::string& line) { log.push_back(line); });
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  Echo echo;
  std::vector<std::unique_ptr<TestClient>> clients;
  std::vector<TestClient*> all;
  for (std::size_t i = 0; i < kMaxControlClients; ++i) {
    clients.push_back(TestClient::Unix(kSocket));
    all.push_back(clients.back().get());
    // Waiting after each client makes the order of arrival certain, and with it which one has been
    // idle longest: the first, then the second.
    ASSERT_TRUE(Pump(server, echo.handler(), all, [&] { return server.client_count() == i + 1; }));
  }
  // The first one to come is the one idle longest, until it sends a line.
  clients.front()->Send("HELP\n");
  // The line makes the first client the most recently active one, so the second is now next to go.
  ASSERT_TRUE(
      Pump(server, echo.handler(), all, [&] { return clients.front()->received() == "R:HELP\n"; }));
  auto newcomer = TestClient::Unix(kSocket);
  ASSERT_TRUE(newcomer);
  all.push_back(newcomer.get());
  // The newcomer is the seventeenth. The server closes clients[1] for it, and the count stays at
  // 16.
  ASSERT_TRUE(Pump(server, echo.handler(), all, [&] { return clients[1]->closed(); }));
  EXPECT_EQ(clients[1]->received(), "ERR closed to make room for a new client\n");
  EXPECT_EQ(server.client_count(), 16u);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], MatchesRegex("control client process [0-9]+ of user [0-9]+ closed: all "
                                   "places were taken and it had been idle longest"));
  newcomer->Send("STATUS\n");
  ASSERT_TRUE(
      Pump(server, echo.handler(), all, [&] { return newcomer->received() == "R:STATUS\n"; }));
  // Exactly the second client was closed; the first was spared because of its line.
  for (std::size_t i = 0; i < clients.size(); ++i) EXPECT_EQ(clients[i]->closed(), i == 1) << i;
}

// Seventeen clients that come together, each with a line, before the server's
// turn (the listen queue holds them): each line is answered; the first ones,
// not read yet when the seventeenth is taken, are not the idle ones.
TEST(ControlServer, ABurstOfClientsIsAnsweredBeforeAnyIsReplaced) {
  ScratchDir dir;
  std::vector<std::string> log;
  ControlServer server([&](const std::string& line) { log.push_back(line); });
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  Echo echo;
  std::vector<std::unique_ptr<TestClient>> clients;
  std::vector<TestClient*> all;
  // Runs to kMaxControlClients inclusive, one more than there are places. No turn happens in this
  // loop, so all connections and lines wait in the kernel.
  for (std::size_t i = 0; i <= kMaxControlClients; ++i) {
    clients.push_back(TestClient::Unix(kSocket));
    ASSERT_TRUE(clients.back()) << i;
    all.push_back(clients.back().get());
    clients.back()->Send("STATUS\n");
  }
  ASSERT_TRUE(Pump(server, echo.handler(), all, [&] {
    return std::all_of(all.begin(), all.end(), [](const TestClient* client) {
      // Only the start is compared: the client that made room has a closing line after its reply.
      return client->received().starts_with("R:STATUS\n");
    });
  })) << clients.front()->received();
  // All 17 lines reached the handler although only 16 clients can stay.
  EXPECT_EQ(echo.lines.size(), kMaxControlClients + 1);
  EXPECT_EQ(server.client_count(), kMaxControlClients);
  // One made room for the last, once it had its answer.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], HasSubstr("closed: all places were taken and it had been idle longest"));
}

TEST(ControlServer, WhenAllSixteenWatchTheSeventeenthIsRefused) {
  ScratchDir dir;
  ControlServer server;
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  // The true in the answer makes the sender a watcher, whatever its line was.
  const ControlServer::LineHandler watch = [](std::string_view) {
    return ControlAnswer("OK", true);
  };
  std::vector<std::unique_ptr<TestClient>> clients;
  std::vector<TestClient*> all;
  for (std::size_t i = 0; i < kMaxControlClients; ++i) {
    clients.push_back(TestClient::Unix(kSocket));
    all.push_back(clients.back().get());
    clients.back()->Send("WATCH\n");
  }
  // Watchers wait for notices and are not counted as idle. With all 16 places held by them there
  // is no one to replace, so the newcomer is the one turned away.
  ASSERT_TRUE(Pump(server, watch, all, [&] { return server.watcher_count() == 16; }));
  auto refused = TestClient::Unix(kSocket);
  ASSERT_TRUE(refused);
  ASSERT_TRUE(Pump(server, watch, {refused.get()}, [&] { return refused->closed(); }));
  EXPECT_EQ(refused->received(), "ERR too many clients (16 at most)\n");
  EXPECT_EQ(server.client_count(), 16u);

  // One leaving makes room for a new one.
  clients.front().reset();
  // The client object is gone, so its pointer must leave the list before Pump reads from it again.
  all.erase(all.begin());
  // The server learns of the departure only when it reads the end of the connection, which takes a
  // turn.
  ASSERT_TRUE(Pump(server, watch, all, [&] { return server.client_count() == 15; }));
  auto admitted = TestClient::Unix(kSocket);
  admitted->Send("STATUS\n");
  ASSERT_TRUE(
      Pump(server, watch, {admitted.get()}, [&] { return admitted->received() == "OK\n"; }));
}

// What a client sends, everything it must receive, and whether the server ends the connection.
struct LongLineCase {
  std::string what;
  std::string sent;
  std::string received;
  bool closed;
};

TEST(ControlServer, ALineOver1KiBIsRefusedAndTheClientClosed) {
  const std::string limit(kMaxControlLine, 'x');
  // The limit counts the line without its end, so 1024 characters with CR LF are still accepted. A
  // good line before the long one is answered; "STATUS" after it is not, because the connection
  // ends there. A long line is refused without waiting for its end.
  const LongLineCase cases[] = {
      {"1024 bytes", limit + "\n", "R:" + limit + "\n", false},
      {"1024 bytes and CR LF", limit + "\r\n", "R:" + limit + "\n", false},
      {"1025 bytes", limit + "y\n", "ERR line longer than 1024 bytes\n", true},
      {"1025 bytes after a good line", "HELP\n" + limit + "y\nSTATUS\n",
       "R:HELP\nERR line longer than 1024 bytes\n", true},
      {"1025 bytes without a line end", limit + "y", "ERR line longer than 1024 bytes\n", true},
      {"a megabyte", std::string(1 << 20, 'z'), "ERR line longer than 1024 bytes\n", true},
  };
  for (const LongLineCase& c : cases) {
    ScratchDir dir;
    ControlServer server;
    ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
    Echo echo;
    auto client = TestClient::Unix(kSocket);
    std::size_t sent = 0;
    // The condition also does the sending. A megabyte does not fit into the socket's buffer, and
    // the server runs only between two calls, so each call sends what fits and lets a turn follow.
    const bool done = Pump(server, echo.handler(), {client.get()}, [&] {
      if (sent < c.sent.size()) {
        const ssize_t n = ::send(client->fd(), c.sent.data() + sent, c.sent.size() - sent,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
        // The server has closed in the middle of the megabyte, so the rest can no longer be sent
        // and counts as done. Otherwise the condition would never get to the check below.
        if (n < 0 && errno == EPIPE) sent = c.sent.size();
        return false;
      }
      // A case that ends in a close waits for the close; the others wait for the full answer,
      // since their connection stays open.
      return c.closed ? client->closed() : client->received() == c.received;
    });
    EXPECT_TRUE(done) << c.what;
    EXPECT_EQ(client->received(), c.received) << c.what;
    EXPECT_EQ(server.client_count(), c.closed ? 0u : 1u) << c.what;
  }
}

TEST(ControlServer, AClientThatNeverReadsIsDroppedAndHoldsUpNoOne) {
  ScratchDir dir;
  ControlServer server;
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  Echo echo;
  auto deaf = TestClient::Unix(kSocket);
  auto slow = TestClient::Unix(kSocket);
  auto good = TestClient::Unix(kSocket);
  // All three are accepted first, so that a count of 2 later can only mean a dropped client.
  ASSERT_TRUE(Pump(server, echo.handler(), {}, [&] { return server.client_count() == 3; }));

  // The slow one sends one byte and then nothing; the deaf one sends without
  // reading a reply until the server gives up on it.
  slow->Send("S");
  std::string burst;
  // 28 bytes a line make 28,000 bytes a burst. The deaf client reads none of the replies, so they
  // pile up on the server's side.
  for (int i = 0; i < 1000; ++i) burst += "STATUS STATUS STATUS STATUS\n";
  bool dropped = false;
  for (int round = 0; round < 2000 && !dropped; ++round) {
    deaf->SendSome(burst);
    Turn(server, echo.handler());
    // Three clients were connected and two did nothing that ends a connection, so the one missing
    // is the deaf one.
    dropped = server.client_count() == 2;
  }
  ASSERT_TRUE(dropped);

  // The drop must not have cost the others anything: the good client is answered at once.
  good->Send("HELP\n");
  ASSERT_TRUE(
      Pump(server, echo.handler(), {good.get()}, [&] { return good->received() == "R:HELP\n"; }));
  // The single byte sent at the start was kept through all those turns and now completes "STATUS".
  slow->Send("TATUS\n");
  ASSERT_TRUE(
      Pump(server, echo.handler(), {slow.get()}, [&] { return slow->received() == "R:STATUS\n"; }));
}

TEST(ControlServer, AClientThatSendsAllItsLinesBeforeReadingGetsEveryReply) {
  ScratchDir dir;
  ControlServer server;
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  // Replies as long as STATUS answers: 500 of them are far more than 64 KiB.
  const std::string padding(200, '.');
  const ControlServer::LineHandler handle = [&](std::string_view line) {
    return std::string(line) + padding;
  };
  auto client = TestClient::Unix(kSocket);
  std::string lines;
  // The lines take 2,390 bytes, but their replies come to 102,390: 200 dots, the line and a line
  // end for each. The client must neither be dropped for that nor lose a reply.
  for (int i = 0; i < 500; ++i) lines += "L" + std::to_string(i) + "\n";
  std::size_t sent = 0;
  for (int round = 0; round < 5000 && sent < lines.size(); ++round) {
    // Sending and serving alternate, because the server needs turns to take the lines and this
    // thread gives them.
    const ssize_t n =
        ::send(client->fd(), lines.data() + sent, lines.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<std::size_t>(n);
    Turn(server, handle, 1);
  }
  ASSERT_EQ(sent, lines.size());
  std::string expected;
  for (int i = 0; i < 500; ++i) expected += "L" + std::to_string(i) + padding + "\n";
  // Only now does the client read.
  ASSERT_TRUE(Pump(server, handle, {client.get()},
                   [&] { return client->received().size() >= expected.size(); }));
  // The exact text shows that no reply was lost, cut or moved. The size check before it only
  // decides when to stop waiting.
  EXPECT_EQ(client->received(), expected);
  EXPECT_EQ(server.client_count(), 1u);
}

TEST(ControlServer, AClientDroppedForUnreadRepliesIsToldAndLogged) {
  ScratchDir dir;
  std::vector<std::string> log;
  ControlServer server([&](const std::string& line) { log.push_back(line); });
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  auto deaf = TestClient::Unix(kSocket);
  // The client's receive buffer is kept small, so that its end is seen soon.
  const int small = 4096;
  ::setsockopt(deaf->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += "STATUS\n";
  // Each line of 7 bytes brings a reply of 401 with its line end, so 164 unread replies are enough
  // to pass 64 KiB.
  const std::string reply(400, 'r');
  const ControlServer::LineHandler handle = [&](std::string_view) { return reply; };
  // Ends at the first log line, which is the drop itself. The bound keeps a server that never
  // drops from looping forever.
  for (int round = 0; round < 2000 && log.empty(); ++round) {
    deaf->SendSome(burst);
    Turn(server, handle);
  }
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            "control client dropped: more than 64 KiB of replies waited unread while it sent more");
  EXPECT_EQ(server.client_count(), 0u);
  // What it reads now ends with the last line, where that still found room.
  std::string received;
  char buffer[65536];
  // This read may block, but the server has already closed its end, so the loop gets what is left
  // and then 0.
  for (ssize_t n; (n = ::recv(deaf->fd(), buffer, sizeof buffer, 0)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(n));
  }
  // Everything received must be r and line breaks up to the closing line. The first other
  // character is then the E of the last "ERR ". If that line found no room, both searches find
  // nothing and are equal as well.
  EXPECT_EQ(received.find_first_not_of("r\n"), received.rfind("ERR "));
  if (received.find("ERR ") != std::string::npos) {
    EXPECT_TRUE(
        received.ends_with("\nERR more than 64 KiB of replies wait unread: connection closed\n"));
  }
}

TEST(ControlServer, OnlyWatchingClientsGetTheNotices) {
  ScratchDir dir;
  ControlServer server;
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  // The return type is written out because the two branches return different things, a pair in
  // braces and a string, and both must convert to ControlAnswer.
  const ControlServer::LineHandler handle = [](std::string_view line) -> ControlAnswer {
    if (line == "WATCH") return {"OK watching", true};
    return "R:" + std::string(line);
  };
  auto watcher = TestClient::Unix(kSocket);
  auto other = TestClient::Unix(kSocket);
  watcher->Send("WATCH\n");
  other->Send("HELP\n");
  ASSERT_TRUE(Pump(server, handle, {watcher.get(), other.get()}, [&] {
    return watcher->received() == "OK watching\n" && other->received() == "R:HELP\n";
  }));
  EXPECT_EQ(server.watcher_count(), 1u);
  // Sent outside a turn, after both clients have been served. The HELP that follows checks the
  // order: the notice comes before the reply to a later line.
  server.Notify("EVENT upload started");
  watcher->Send("HELP\n");
  ASSERT_TRUE(Pump(server, handle, {watcher.get(), other.get()}, [&] {
    return watcher->received() == "OK watching\nEVENT upload started\nR:HELP\n";
  })) << watcher->received();
  // Pump read from this client in the same rounds, so a notice sent to it would show here.
  EXPECT_EQ(other->received(), "R:HELP\n");
}

TEST(ControlServer, ANewClientsLinesWaitForTheNextTurn) {
  ScratchDir dir;
  ControlServer server;
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  Echo echo;
  auto client = TestClient::Unix(kSocket);
  client->Send("HELP\n");
  // Written out instead of using Pump, to stop right after the turn that accepts the client. One
  // turn more would already read its line.
  for (int round = 0; round < 500 && server.client_count() == 0; ++round) {
    Turn(server, echo.handler(), 20);
  }
  ASSERT_EQ(server.client_count(), 1u);
  EXPECT_TRUE(echo.lines.empty());  // accepting answers nothing
  ASSERT_TRUE(Pump(server, echo.handler(), {client.get()},
                   [&] { return client->received() == "R:HELP\n"; }));
}

TEST(ControlServer, AClientGoneBeforeItsReplyIsOnlyForgotten) {
  ScratchDir dir;
  ControlServer server;
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  Echo echo;
  {
    auto client = TestClient::Unix(kSocket);
    // Both lines are in the kernel's buffer when the client closes, so the server can still read
    // them although no one is left to take the replies.
    client->Send("HELP\nHELP\n");
  }
  // A reply to a closed socket must not raise SIGPIPE.
  ASSERT_TRUE(Pump(server, echo.handler(), {},
                   [&] { return echo.lines.size() == 2 && server.client_count() == 0; }));
}

// A handler that makes a client watch when it sends WATCH, and echoes the rest.
ControlServer::LineHandler WatchOrEcho(Echo& echo) {
  return [&echo](std::string_view line) -> ControlAnswer {
    if (line == "WATCH") return ControlAnswer("OK watching", true);
    // A new handler for each line is enough, since the lines are kept in the Echo and not in the
    // handler.
    return echo.handler()(line);
  };
}

TEST(ControlServer, AClientWithoutAWholeLineForTheIdleTimeIsClosedAWatcherStays) {
  ScratchDir dir;
  std::vector<std::string> log;
  ControlServer server([&](const std::string& line) { log.push_back(line); },
                       ControlAccess{"", std::chrono::seconds(60)});
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  Echo echo;
  const ControlServer::LineHandler handle = WatchOrEcho(echo);
  // The start of the test's own time. Every turn below gets a point counted from it, so the real
  // duration of the run has no effect on the limits.
  const ControlServer::Clock::time_point start = ControlServer::Clock::now();
  auto silent = TestClient::Unix(kSocket);
  auto trickling = TestClient::Unix(kSocket);
  auto talking = TestClient::Unix(kSocket);
  auto watcher = TestClient::Unix(kSocket);
  const std::vector<TestClient*> all = {silent.get(), trickling.get(), talking.get(),
                                        watcher.get()};
  ASSERT_TRUE(Pump(
      server, handle, all, [&] { return server.client_count() == 4; }, start));
  // The loop has to wake when the earliest limit runs out. All four arrived at the start, so that
  // is 60 s later.
  EXPECT_EQ(server.WakeAt(), start + std::chrono::seconds(60));
  watcher->Send("WATCH\n");
  ASSERT_TRUE(Pump(
      server, handle, all, [&] { return server.watcher_count() == 1; }, start));
  // Bytes of a line that never ends do not count as a line.
  trickling->Send("RT=a");
  // A condition that holds at once gives exactly one turn, here at 30 s, in which the server reads
  // the unfinished "RT=a".
  ASSERT_TRUE(Pump(
      server, handle, all, [&] { return true; }, start + std::chrono::seconds(30)));
  trickling->Send("bc");
  // A whole line at 50 s starts this client's time anew, so its limit moves to 110 s.
  talking->Send("HELP\n");
  ASSERT_TRUE(Pump(
      server, handle, all, [&] { return talking->received() == "R:HELP\n"; },
      start + std::chrono::seconds(50)));

  // The limit is reached at exactly 60 s, not only after it. The trickling client sent its last
  // bytes after the start, but no line end, so it goes together with the silent one.
  ASSERT_TRUE(Pump(
      server, handle, all, [&] { return silent->closed() && trickling->closed(); },
      start + std::chrono::seconds(60)));
  EXPECT_EQ(silent->received(), "ERR no line for too long: connection closed\n");
  EXPECT_EQ(trickling->received(), "ERR no line for too long: connection closed\n");
  EXPECT_FALSE(talking->closed());
  EXPECT_FALSE(watcher->closed());
  // Of the two that remain only the talking one has a limit: 50 s plus 60 s.
  EXPECT_EQ(server.WakeAt(), start + std::chrono::seconds(110));
  // One line for each closed client, and none for those that stayed.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_THAT(log[0], MatchesRegex("control client process [0-9]+ of user [0-9]+ closed: no line "
                                   "for 60 s"));

  ASSERT_TRUE(Pump(
      server, handle, all, [&] { return talking->closed(); }, start + std::chrono::hours(1)));
  EXPECT_FALSE(watcher->closed());
  EXPECT_EQ(server.client_count(), 1u);
  EXPECT_EQ(server.WakeAt(), std::nullopt) << "a watcher has no idle limit";
  EXPECT_EQ(echo.lines, std::vector<std::string>{"HELP"});
}

TEST(ControlServer, WithoutAnIdleLimitNoClientIsClosed) {
  ScratchDir dir;
  // An idle time of zero switches the limit off; it does not mean that clients are closed at once.
  // The server is also given an empty log function here.
  ControlServer server({}, ControlAccess{"", std::chrono::seconds(0)});
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  Echo echo;
  auto silent = TestClient::Unix(kSocket);
  ASSERT_TRUE(
      Pump(server, echo.handler(), {silent.get()}, [&] { return server.client_count() == 1; }));
  // A single turn a year ahead: any limit still in force would have run out by then.
  Turn(server, echo.handler(), 0, ControlServer::Clock::now() + std::chrono::hours(24 * 365));
  silent->Receive();
  EXPECT_FALSE(silent->closed());
  EXPECT_EQ(server.WakeAt(), std::nullopt);
}

TEST(ControlServer, WithATokenOnlyAClientThatGivesItFirstIsServed) {
  ScratchDir dir;
  std::vector<std::string> log;
  ControlServer server([&](const std::string& line) { log.push_back(line); });
  // Set before the server listens, so no client can connect while the token is not yet required.
  server.RequireToken("s3cret");
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  ASSERT_EQ(server.ListenTcp({"127.0.0.1", 0}), std::nullopt);
  Echo echo;
  auto without = TestClient::Unix(kSocket);
  auto wrong = TestClient::Tcp(server.tcp_port());
  auto good = TestClient::Tcp(server.tcp_port());
  // The right token in the second line does not help: the first line decides, and the connection
  // ends with it.
  without->Send("RT=Sneaky\nAUTH s3cret\n");
  wrong->Send("AUTH guess\nRT=Sneaky\n");
  good->Send("AUTH s3cret\nRT=Now\n");
  const std::vector<TestClient*> all = {without.get(), wrong.get(), good.get()};
  ASSERT_TRUE(Pump(server, echo.handler(), all, [&] {
    return without->closed() && wrong->closed() && good->received() == "OK\nR:RT=Now\n";
  }));
  EXPECT_EQ(without->received(), "ERR send AUTH and the token first\n");
  EXPECT_EQ(wrong->received(), "ERR wrong token\n");
  EXPECT_FALSE(good->closed());
  // The AUTH lines are answered by the server itself and do not reach the handler. Neither do the
  // RT lines of the two clients that were refused.
  EXPECT_EQ(echo.lines, std::vector<std::string>{"RT=Now"});
  ASSERT_EQ(log.size(), 2u);
  // The two refusals come through different listeners, so the order of their log lines is left
  // open.
  EXPECT_THAT(log, ::testing::UnorderedElementsAre(
                       MatchesRegex("control client process [0-9]+ of user [0-9]+ closed: no "
                                    "AUTH first"),
                       MatchesRegex("control client 127\\.0\\.0\\.1:[0-9]+ closed: a wrong "
                                    "token")));
}

TEST(ControlServer, AnHttpRequestIsClosedAtOnceAndLoggedOnce) {
  ScratchDir dir;
  std::vector<std::string> log;
  ControlServer server([&](const std::string& line) { log.push_back(line); });
  ASSERT_EQ(server.ListenTcp({"127.0.0.1", 0}), std::nullopt);
  Echo echo;
  auto browser = TestClient::Tcp(server.tcp_port());
  // The body of 11 bytes contains a line that would be a valid command. The server must stop at
  // the request line, or the body would be carried out once the headers had been refused one by
  // one.
  browser->Send(
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: "
      "11\r\n\r\n\nRT=Hacked\n");
  ASSERT_TRUE(Pump(server, echo.handler(), {browser.get()}, [&] { return browser->closed(); }));
  // Unlike the other refusals, this one sends no ERR line before the close.
  EXPECT_EQ(browser->received(), "");
  EXPECT_TRUE(echo.lines.empty());
  EXPECT_EQ(server.client_count(), 0u);
  // One log line for the request as a whole, not one for each of its headers.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], MatchesRegex("control client 127\\.0\\.0\\.1:[0-9]+ closed: its first line "
                                   "is an HTTP request"));
}

// The lowest descriptor number that is free now.
int LowestFreeDescriptor() {
  // dup returns the lowest number not in use, and the copy is closed at once to free it again.
  const int fd = ::dup(0);
  ::close(fd);
  return fd;
}

TEST(ControlServer, OutOfDescriptorsTheListenersRestInsteadOfWakingEveryPoll) {
  ScratchDir dir;
  std::vector<std::string> log;
  ControlServer server([&](const std::string& line) { log.push_back(line); });
  ASSERT_EQ(server.ListenUnix(kSocket), std::nullopt);
  Echo echo;
  auto waiting = TestClient::Unix(kSocket);  // queued, to be accepted
  ASSERT_TRUE(waiting);
  // Kept to restore the limit later; other tests in this process need descriptors too.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The limit is one more than the highest number allowed, so the lowest free number as limit
  // leaves none to open. Descriptors already open keep working, and the server can still poll its
  // listener.
  const rlimit exhausted{static_cast<rlim_t>(LowestFreeDescriptor()), limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
  const ControlServer::Clock::time_point start = ControlServer::Clock::now();
  // The queued client wakes the poll, but accepting it fails, which starts the rest of one second.
  Turn(server, echo.handler(), 1000, start);
  // Still within the rest: this turn must neither try again nor log again.
  Turn(server, echo.handler(), 0, start + std::chrono::milliseconds(500));
  // Raised again before the checks, so that a failed one does not leave the process unable to open
  // files.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(server.client_count(), 0u);
  ASSERT_EQ(log.size(), 1u) << "one line for the whole rest";
  EXPECT_EQ(log[0],
            "control: cannot take a new client: Too many open files; new clients wait, "
            "tried again every second");
  // The listener is polled for nothing until the rest ends.
  EXPECT_EQ(server.PollFds().at(0).events, 0);
  // With the listener silent, the loop needs a time to wake, or the waiting client would be taken
  // only when something else happened.
  EXPECT_EQ(server.WakeAt(), start + std::chrono::seconds(1));

  // At the end of the rest the listener is polled for connections again.
  Turn(server, echo.handler(), 0, start + std::chrono::seconds(1));
  EXPECT_EQ(server.PollFds().at(0).events, POLLIN);
  waiting->Send("STATUS\n");
  // The client stayed in the listen queue all the time and is served without connecting again.
  ASSERT_TRUE(Pump(server, echo.handler(), {waiting.get()},
                   [&] { return waiting->received() == "R:STATUS\n"; }));
  EXPECT_EQ(log.size(), 1u);
}

}  // namespace
}  // namespace zefr
