// The editor's tests of its control interface: the built programs started
// on the simulated encoder, a client of the control socket, and what reaches
// the encoder's memory read back with rdsdecode.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "child_run.h"
#include "scratch_dir.h"

namespace zefr {

// Generous: only a machine that has stopped misses it.
inline constexpr std::chrono::seconds kDeadline{90};

// A status of -1 means that the program could not be started, since a real one is 0 or more.
struct Ran {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out;
  std::string err;
};

// An exit with 3 gives 3, an end by signal 9 gives 137. The program must have ended, not just
// stopped.
inline int StatusOf(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Starts `program` with `arguments`, standard input from /dev/null and the
// outputs into files of the current folder.
using Environment = std::vector<std::pair<std::string, std::string>>;

inline child_run::Child StationProgram(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const Environment& extra = {}) {
  child_run::Child child{
      .program = program,
      .args = arguments,
      .env = {{"VORNIK_LINK", "sim"}, {"VORNIK_SIM_CYCLE_MS", "1"}, {"TZ", "UTC"}},
      .dir = std::filesystem::current_path()};
  for (const auto& [name, value] : extra) child.env[name] = value;
  return child;
}

inline pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& out_file, const std::string& err_file,
                   const Environment& extra = {}) {
  child_run::Child child = StationProgram(program, arguments, extra);
  child.out_path = out_file;
  child.err_path = err_file;
  return child_run::start(child);
}

inline Ran RunToEnd(const std::string& program, const std::vector<std::string>& arguments) {
  const child_run::Outcome outcome = child_run::run(StationProgram(program, arguments));
  return {outcome.signal != 0 ? 128 + outcome.signal : outcome.status, outcome.out, outcome.err};
}

inline Ran Zefr(const std::vector<std::string>& arguments) {
  return RunToEnd(ZEFR_BINARY, arguments);
}

// The exit status and the error output are dropped; a decoder that cannot be started gives an
// empty string.
inline std::string Decoded(const std::vector<std::string>& arguments) {
  return RunToEnd(RDSDECODE_BINARY, arguments).out;
}

// The line of rdsdecode's report that begins with `label`.
inline std::string ReportLine(const std::string& report, const std::string& label) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(label)) return line;
  }
  return "";
}

// The A/B flags of the 2A groups in the encoder's memory: "A", "B" or both.
inline std::string RadiotextFlags() {
  const std::string hex = Decoded({"--hex", "encoder.eep"});
  bool a = false;
  bool b = false;
  std::istringstream lines(hex);
  for (std::string pi, block2, block3, block4; lines >> pi >> block2 >> block3 >> block4;) {
    const unsigned long word = std::stoul(block2, nullptr, 16);
    if ((word >> 11) != 0x4) continue;  // group type 2, version A
    ((word & 0x10) != 0 ? b : a) = true;
  }
  return std::string(a ? "A" : "") + (b ? "B" : "");
}

// The condition is tested before the clock, so one that already holds returns without a sleep. The
// steady clock keeps the deadline right when the system time is changed.
template <typename Condition>
inline bool WaitFor(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline int Count(const std::string& text, const std::string& what) {
  int count = 0;
  // The search moves on by one byte, so overlapping matches count: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// A client of the control socket.
class ControlClient {
 public:
  explicit ControlClient(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    SetPatience();
  }
  // A client of the TCP port at the numeric address `host`.
  ControlClient(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return;
    fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd_, found->ai_addr, found->ai_addrlen) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    ::freeaddrinfo(found);
    if (fd_ >= 0) SetPatience();
  }
  ~ControlClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  void Send(const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed
      // connection an error here instead of a SIGPIPE that would end the test program.
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  // The next reply line, or nothing at the end of the connection.
  std::optional<std::string> Line() {
    // A recv may bring half a line or several, so a line is first looked for in what is already
    // held.
    for (;;) {
      const std::size_t end = input_.find('\n');
      if (end != std::string::npos) {
        std::string line = input_.substr(0, end);
        input_.erase(0, end + 1);
        return line;
      }
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // The end of the connection, an error and the receive timeout all end here; a line begun but
      // not finished is not returned.
      if (n <= 0) return std::nullopt;
      input_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Takes the next line as the answer, so earlier replies must have been read before.
  std::string Ask(const std::string& line) {
    Send(line + "\n");
    return Line().value_or("(closed)");
  }

 private:
  // An editor that never answers fails the test instead of hanging it.
  void SetPatience() {
    const timeval patience{kDeadline.count(), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  }

  int fd_ = -1;
  // Bytes received but not yet returned by Line.
  std::string input_;
};

// A TCP port on loopback that is free now (for a zefr that the test starts at once).
inline std::uint16_t FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A copy of the built zefr in bin/ beside a stand-in loader that, before it starts the real
// one, renames a regular file of another member over vornik.dat: the file it plants (PS and RT
// "PLANTED"), to check that the loader still reads what the editor wrote.
inline std::string PlantAFileToRenameOverVornikDat() {
  std::filesystem::create_directory("bin");
  std::filesystem::copy_file(ZEFR_BINARY, "bin/zefr");
  const std::string planted =
      "ZEFR 1.0 ----CT0\r\n0\r\n0000001101111000\r\nPLANTED \r\nPLANTED by another member\r\n"
      "0001101000101111\r\n01010\r\n1\r\n1\r\n0\r\n0\r\n0001\r\n0\r\n";
  WriteBytes("planted.dat", planted);
  WriteScript("bin/vornik", std::string("cp planted.dat planted.tmp && mv planted.tmp vornik.dat "
                                        "&& exec ") +
                                VORNIK_BINARY + " \"$@\"");
  return planted;
}

inline constexpr char kRtLabel[] = "RT      \"";
inline constexpr char kPsLabel[] = "PS      ";

}  // namespace zefr
