// Prints what the editor's event loop promises, measured on the built zefr
// --headless with the built vornik on the simulated encoder:
//   - the reply latency (p50, p99, max) of 16 clients sending 10 commands a
//     second each while uploads run back to back;
//   - the time from a command to the encoder's memory holding it, median of
//     20 with no upload pending (the encoder's ready wait is part of it:
//     half its cycle of 1.75 s on average);
//   - the processor time of one unwatched loader run (--no-calibration, as
//     the editor starts it), and of one with the calibration;
//   - the processor share of a loader that waits for a ready edge.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "process_figures.h"
#include "processes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::duration;

using bench::Count;
using bench::ReadAll;
using bench::Stop;

pid_t StartHeadless(const fs::path& folder, const std::string& cycle_ms) {
  const pid_t pid =
      bench::Spawn({ZEFR_BINARY, "--headless", "--control=ctl", "--min-upload-interval=0"}, folder,
                   {"VORNIK_LINK=sim", "VORNIK_SIM_CYCLE_MS=" + cycle_ms}, {}, folder / "zefr.log");
  for (int i = 0; i < 500 && pid > 0 && !fs::exists(folder / "ctl"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pid;
}

// A client of the control socket that asks and waits for one reply line.
class Client {
 public:
  explicit Client(const fs::path& socket) : fd_(bench::ConnectUnix(socket)) {}
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool connected() const { return fd_ >= 0; }

  // The reply line, empty when the connection ended.
  std::string Ask(const std::string& line) {
    const std::string sent = line + "\n";
    if (::send(fd_, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size())) {
      return "";
    }
    for (;;) {
      if (const std::size_t end = input_.find('\n'); end != std::string::npos) {
        std::string reply = input_.substr(0, end);
        input_.erase(0, end + 1);
        return reply;
      }
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return "";
      input_.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string input_;
};

double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

ino_t Inode(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// 16 clients, 10 commands a second each (a radiotext, which asks for an
// upload, and STATUS by turns) for `seconds`; every reply's latency in ms.
void ReplyLatency(const fs::path& folder, int seconds) {
  const pid_t zefr = StartHeadless(folder, "20");
  constexpr int kClients = 16;
  std::mutex lock;
  std::vector<double> latencies;
  std::atomic<int> lost = 0;
  std::vector<std::thread> clients;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::seconds(seconds);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      Client client(folder / "ctl");
      if (!client.connected()) {
        ++lost;
        return;
      }
      std::vector<double> mine;
      Clock::time_point next = start + std::chrono::milliseconds(c * 100 / kClients);
      for (int n = 0; next < end; ++n, next += std::chrono::milliseconds(100)) {
        std::this_thread::sleep_until(next);
        const std::string line =
            n % 2 == 0 ? "RT=Client " + std::to_string(c) + " song " + std::to_string(n) : "STATUS";
        const Clock::time_point asked = Clock::now();
        if (client.Ask(line).rfind("OK", 0) != 0) ++lost;
        mine.push_back(duration<double, std::milli>(Clock::now() - asked).count());
      }
      const std::lock_guard<std::mutex> guard(lock);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& client : clients) client.join();
  Stop(zefr);
  const std::string log = ReadAll(folder / "zefr.log");
  std::printf(
      "reply latency, 16 clients x 10 commands/s for %d s while uploads run back to back:\n",
      seconds);
  std::printf("  %zu replies (%d lost): p50 %.2f ms, p99 %.2f ms, max %.2f ms; %d uploads\n",
              latencies.size(), lost.load(), Percentile(latencies, 0.5),
              Percentile(latencies, 0.99), *std::max_element(latencies.begin(), latencies.end()),
              Count(log, " upload page="));
}

// From a command to the encoder's memory holding it (its file replaced),
// with no upload pending: the median of `count`.
void CommandToMemory(const fs::path& folder, int count) {
  const pid_t zefr = StartHeadless(folder, "1752");
  Client client(folder / "ctl");
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    const ino_t before = Inode(folder / "encoder.eep");
    const int uploads = Count(ReadAll(folder / "zefr.log"), " upload page=");
    const Clock::time_point asked = Clock::now();
    client.Ask("RT=Command " + std::to_string(i));
    while (Inode(folder / "encoder.eep") == before &&
           Clock::now() - asked < std::chrono::seconds(30)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    times.push_back(duration<double>(Clock::now() - asked).count());
    // The load has ended (logged) before the next command: none is pending.
    while (Count(ReadAll(folder / "zefr.log"), " upload page=") == uploads &&
           Clock::now() - asked < std::chrono::seconds(30)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Stop(zefr);
  std::printf(
      "command to memory, no upload pending, encoder cycle 1.752 s: median of %d %.3f s, "
      "shortest %.3f s, longest %.3f s\n",
      count, bench::Median(times), *std::min_element(times.begin(), times.end()),
      *std::max_element(times.begin(), times.end()));
}

// The processor time of one loader run with `options`, in seconds.
double LoaderProcessorTime(const fs::path& folder, const std::vector<std::string>& options,
                           const std::string& cycle_ms) {
  std::vector<std::string> words{VORNIK_BINARY};
  words.insert(words.end(), options.begin(), options.end());
  words.emplace_back("vornik.dat");
  const pid_t pid =
      bench::Spawn(words, folder, {"VORNIK_LINK=sim", "VORNIK_SIM_CYCLE_MS=" + cycle_ms}, {},
                   folder / "vornik.log");
  int status = 0;
  rusage used{};
  ::wait4(pid, &status, 0, &used);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(used.ru_utime) + seconds(used.ru_stime);
}

void LoaderCosts(const fs::path& folder) {
  fs::copy_file(EXAMPLE_CONFIGURATION, folder / "vornik.dat", fs::copy_options::overwrite_existing);
  std::vector<double> unwatched;
  std::vector<double> calibrated;
  for (int i = 0; i < 5; ++i) {
    unwatched.push_back(
        LoaderProcessorTime(folder, {"--no-calibration", "--ready-timeout=15"}, "1752"));
  }
  for (int i = 0; i < 3; ++i) calibrated.push_back(LoaderProcessorTime(folder, {}, "1752"));
  std::printf(
      "loader processor time per upload: unwatched (--no-calibration) median %.3f s, "
      "with the calibration median %.3f s\n",
      bench::Median(unwatched), bench::Median(calibrated));

  // A loader that waits: no ready edge for an hour.
  const pid_t waiting =
      bench::Spawn({VORNIK_BINARY, "--no-calibration", "vornik.dat"}, folder,
                   {"VORNIK_LINK=sim", "VORNIK_SIM_CYCLE_MS=3600000"}, {}, folder / "vornik.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double before = bench::ProcessorSeconds(waiting);
  const Clock::time_point from = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double used = bench::ProcessorSeconds(waiting) - before;
  const double elapsed = duration<double>(Clock::now() - from).count();
  Stop(waiting);
  std::printf("a loader waiting for the ready edge: %.2f %% of a core\n", 100 * used / elapsed);
}

}  // namespace

// event_loop_bench [SECONDS [latency]]: the latency run lasts SECONDS (10);
// "latency" leaves out the rest. The folder is made in TMPDIR.
int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const bool latency_only = argc > 2 && std::string(argv[2]) == "latency";
  const fs::path folder =
      fs::temp_directory_path() / ("event_loop_bench." + std::to_string(getpid()));
  fs::create_directories(folder);
  ReplyLatency(folder, seconds > 0 ? seconds : 10);
  fs::remove_all(folder);
  if (latency_only) return 0;
  fs::create_directories(folder);
  CommandToMemory(folder, 20);
  LoaderCosts(folder);
  fs::remove_all(folder);
  return 0;
}
