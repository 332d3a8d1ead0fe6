// Runs the built zefr --headless with the built vornik on the simulated
// encoder (its real cycle of about 1.75 s) and the default spacing of
// command uploads, and prints how long a traffic announcement takes from
// its command to the encoder's memory holding it: ten times a new radiotext,
// its load awaited, then at once TA switched; the median and the worst of
// the ten, with the memory read back by rdsdecode each time.
//
//   traffic_bench [ZEFR]   # another build's zefr, with its vornik beside it
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_figures.h"
#include "processes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::duration;

constexpr std::chrono::seconds kPatience{60};

// rdsdecode's TA line of the encoder's memory: "TA      1".
std::string TaOnAir(const fs::path& station) {
  const pid_t pid =
      bench::Spawn({RDSDECODE_BINARY, "encoder.eep"}, station, {}, station / "decoded.txt");
  if (pid <= 0) return "";
  ::waitpid(pid, nullptr, 0);
  const std::string report = bench::ReadAll(station / "decoded.txt");
  const std::size_t at = report.find("\nTA ");
  return at == std::string::npos ? "" : report.substr(at + 1, report.find('\n', at + 1) - at - 1);
}

class Client {
 public:
  explicit Client(const fs::path& socket) {
    const auto until = Clock::now() + kPatience;
    while ((fd_ = bench::ConnectUnix(socket)) < 0 && Clock::now() <= until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  // Sends a command and reads its answer line.
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) < 0) return "";
    std::string answer;
    char c = 0;
    while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') answer += c;
    return answer;
  }

 private:
  int fd_ = -1;
};

// Waits for the simulated encoder to save its memory anew (renamed into place).
bool MemorySaved(int watch) {
  const auto until = Clock::now() + kPatience;
  while (Clock::now() < until) {
    alignas(inotify_event) std::array<char, 4096> buffer;
    const ssize_t n = ::read(watch, buffer.data(), buffer.size());
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      if (event->len > 0 && std::string(event->name) == "encoder.eep") return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string zefr_binary = argc > 1 ? argv[1] : ZEFR_BINARY;
  std::string pattern = (fs::temp_directory_path() / "zefr-traffic-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path station = pattern;
  ::setenv("VORNIK_LINK", "sim", 1);
  ::unsetenv("VORNIK_SIM_CYCLE_MS");
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ::inotify_add_watch(watch, station.c_str(), IN_MOVED_TO);
  const pid_t zefr =
      bench::Spawn({zefr_binary, "--headless", "--control=ctl"}, station, {}, station / "zefr.out");
  Client client(station / "ctl");
  int status = 0;
  std::vector<double> seconds;
  if (!client.connected()) {
    std::fprintf(stderr, "traffic_bench: the headless editor did not start\n");
    status = 1;
  }
  constexpr int kAnnouncements = 10;
  for (int i = 0; status == 0 && i < kAnnouncements; ++i) {
    // A new text and its load: the spacing of command uploads starts now.
    client.Ask("RT=Now playing: song " + std::to_string(i));
    if (!MemorySaved(watch)) {
      status = 1;
      break;
    }
    const char* flag = i % 2 == 0 ? "1" : "0";
    const Clock::time_point start = Clock::now();
    client.Ask(std::string("TA=") + flag);
    if (!MemorySaved(watch)) {
      status = 1;
      break;
    }
    seconds.push_back(duration<double>(Clock::now() - start).count());
    if (TaOnAir(station) != std::string("TA      ") + flag) {
      std::fprintf(stderr, "traffic_bench: the memory does not hold TA=%s\n", flag);
      status = 1;
    }
  }
  if (zefr > 0) bench::Stop(zefr);
  ::close(watch);
  std::error_code ignored;
  fs::remove_all(station, ignored);
  if (status != 0 || seconds.size() != kAnnouncements) {
    std::fprintf(stderr, "traffic_bench: only %zu of %d announcements reached the memory\n",
                 seconds.size(), kAnnouncements);
    return 1;
  }
  std::printf(
      "TA command right after a load to the memory holding it, simulated encoder, "
      "--min-upload-interval 10 s (%d announcements): median %.2f s, worst %.2f s\n",
      kAnnouncements, bench::Median(seconds), *std::max_element(seconds.begin(), seconds.end()));
  return 0;
}
