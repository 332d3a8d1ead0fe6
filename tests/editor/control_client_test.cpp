// The client of the control interface against a control server in this
// process, whose answers the test chooses.
#include "control/control_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "control/control_server.h"
#include "scratch_dir.h"

namespace zefr {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A control server served from its own thread until the object goes.
class ServedControl {
 public:
  // Nothing listens yet. The test opens its sockets through server() and then calls Start().
  explicit ServedControl(ControlServer::LineHandler handle) : handle_(std::move(handle)) {}
  ~ServedControl() {
    // The flag must be set before the join, or the loop would run on and the join would wait
    // forever. The thread uses server_ and handle_, so it has to end here, before the members are
    // destroyed.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // For use before Start(): afterwards the serving thread works on the same object without a lock.
  // That is why the tests listen and read the port first.
  ControlServer& server() { return server_; }
  void Start() {
    thread_ = std::thread([this] {
      while (!stop_) {
        // The list is built anew for each turn, because clients come and go. The poll waits 10 ms
        // at most, which bounds how long a set stop_ goes unnoticed.
        std::vector<pollfd> fds = server_.PollFds();
        ::poll(fds.data(), fds.size(), 10);
        server_.Service(fds, handle_);
      }
    });
  }

 private:
  ControlServer server_;
  ControlServer::LineHandler handle_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// What SendCommands wrote and returned.
struct Sent {
  int status = -1;
  std::string out;
  std::string err;
};

Sent Send(const SendTarget& target, const std::vector<std::string>& commands,
          std::chrono::milliseconds patience = kSendPatience) {
  // open_memstream allocates these buffers and makes pointer and size valid at a flush or close.
  // So both streams are closed before the bytes are copied, and the buffers are freed by hand
  // after that.
  char* out_bytes = nullptr;
  char* err_bytes = nullptr;
  std::size_t out_size = 0;
  std::size_t err_size = 0;
  std::FILE* out = ::open_memstream(&out_bytes, &out_size);
  std::FILE* err = ::open_memstream(&err_bytes, &err_size);
  Sent sent;
  sent.status = SendCommands(target, commands, out, err, patience);
  std::fclose(out);
  std::fclose(err);
  sent.out.assign(out_bytes, out_size);
  sent.err.assign(err_bytes, err_size);
  std::free(out_bytes);
  std::free(err_bytes);
  return sent;
}

std::string Answer(std::string_view line) {
  if (line == "STATUS") return "OK page=1";
  if (line.starts_with("RT=")) return "OK";
  return "ERR unknown command";
}

TEST(ControlClient, EachAnswerIsPrintedAndTheStatusTellsWhetherAllWereOk) {
  ScratchDir dir;
  // Filled by the serving thread and read by the test only after the inner block. The end of that
  // block joins the thread, so the vector needs no lock and must be declared outside it.
  std::vector<std::string> seen;
  {
    ServedControl control([&seen](std::string_view line) {
      seen.emplace_back(line);
      return Answer(line);
    });
    ASSERT_EQ(control.server().ListenUnix("ctl"), std::nullopt);
    // Port 0 lets the kernel pick a free port, and tcp_port() then tells which, so runs side by
    // side do not collide.
    ASSERT_EQ(control.server().ListenTcp({"127.0.0.1", 0}), std::nullopt);
    const TcpAddress tcp{"127.0.0.1", control.server().tcp_port()};
    control.Start();

    Sent sent = Send({"ctl", std::nullopt}, {"RT=Now playing: A - B", "STATUS"});
    EXPECT_EQ(sent.status, kSendAllOk);
    EXPECT_EQ(sent.out, "OK\nOK page=1\n");
    EXPECT_EQ(sent.err, "");

    // An ERR in the middle: the commands after it are still sent.
    sent = Send({std::nullopt, tcp}, {"RT=x", "FROB", "STATUS"});
    EXPECT_EQ(sent.status, kSendNotAllOk);
    EXPECT_EQ(sent.out, "OK\nERR unknown command\nOK page=1\n");
    EXPECT_EQ(sent.err, "");

    sent = Send({std::nullopt, tcp}, {"FROB"});
    EXPECT_EQ(sent.status, kSendNotAllOk);
    EXPECT_EQ(sent.out, "ERR unknown command\n");
  }
  // The lines arrive in the order given, across three runs and both kinds of socket. "STATUS"
  // after "FROB" shows that an ERR did not end the second run.
  EXPECT_EQ(seen, (std::vector<std::string>{"RT=Now playing: A - B", "STATUS", "RT=x", "FROB",
                                            "STATUS", "FROB"}));
}

TEST(ControlClient, NoEditorThereIsOneLineAndStatusOne) {
  ScratchDir dir;
  // The target holds either a socket path or a TCP address; the other one is left empty.
  Sent sent = Send({"nosuch.sock", std::nullopt}, {"STATUS"});
  EXPECT_EQ(sent.status, kSendNotAllOk);
  EXPECT_EQ(sent.out, "");
  EXPECT_EQ(sent.err, "zefr: cannot connect to nosuch.sock: No such file or directory\n");

  // A port that nobody listens on: one taken and given back at once.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  // The kernel chose this port at the bind. The socket never listened, so once it is closed a
  // connection to the port is refused.
  const std::uint16_t port = ntohs(address.sin_port);
  ::close(probe);
  sent = Send({std::nullopt, TcpAddress{"127.0.0.1", port}}, {"STATUS"});
  EXPECT_EQ(sent.status, kSendNotAllOk);
  EXPECT_EQ(sent.err,
            "zefr: cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused\n");
}

TEST(ControlClient, AnEndedConnectionOrAnAnswerThatNeverComesEndsTheRun) {
  ScratchDir dir;
  {
    // The editor closes after a line over 1 KiB: its ERR is shown, then the end.
    ServedControl control(Answer);
    ASSERT_EQ(control.server().ListenUnix("ctl"), std::nullopt);
    control.Start();
    // 2000 characters are over the limit of 1024, so the server answers with ERR and closes.
    // "STATUS" then gets no answer, and the message names that command rather than the long one.
    const Sent sent = Send({"ctl", std::nullopt}, {std::string(2000, 'x'), "STATUS"});
    EXPECT_EQ(sent.status, kSendNotAllOk);
    EXPECT_THAT(sent.out, StartsWith("ERR "));
    EXPECT_EQ(sent.err, "zefr: ctl: \"STATUS\" not answered: the connection was closed\n");
  }
  // A socket that takes the connection but never answers (no one accepts it).
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string("mute").copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes a connection as soon as it is in the listen queue, without an accept. The
  // client therefore connects and sends normally, and only the wait for the answer runs out.
  ASSERT_EQ(::listen(listener, 4), 0);
  const Sent sent =
      Send({"mute", std::nullopt}, {"RT=" + std::string(60, 'y')}, std::chrono::milliseconds(200));
  ::close(listener);
  EXPECT_EQ(sent.status, kSendNotAllOk);
  EXPECT_EQ(sent.out, "");
  // The command has 63 characters: "RT=" and 60 times y. The message quotes the first 40, which
  // are "RT=" and 37 times y, then puts dots. The patience of 200 ms is printed as 0.2 s.
  EXPECT_EQ(sent.err, "zefr: mute: \"RT=" + std::string(37, 'y') +
                          "...\" not answered: none came within 0.2 s\n");
}

}  // namespace
}  // namespace zefr
