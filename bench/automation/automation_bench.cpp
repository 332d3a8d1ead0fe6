// Runs the built zefr --headless and prints what its automation costs: the
// time from a control command to the start of the loader it causes (with no
// upload pending), median and worst of 100, and the processor share of the
// idle editor, with the clock-time cycle off and on.
//
// The command times use a copy of zefr with a stand-in loader beside it that
// only marks its start, so that the encoder's own write time is left out.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_figures.h"
#include "processes.h"

namespace {

using bench::Count;
using bench::Median;
using bench::ProcessorSeconds;
using bench::ReadAll;
using bench::Stop;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::duration;

pid_t StartHeadless(const fs::path& zefr, const fs::path& folder) {
  const std::string socket = (folder / "ctl").string();
  const fs::path log = folder / "zefr.log";
  const std::vector<std::string> words{zefr.string(), "--headless", "--control=" + socket,
                                       "--min-upload-interval=0"};
  const pid_t pid = bench::Spawn(words, folder, {}, {}, log);
  for (int i = 0; i < 500 && pid > 0 && !fs::exists(folder / "ctl"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pid;
}

// Command to loader start, with the stand-in loader.
int CommandLatency(const fs::path& folder) {
  const fs::path bin = folder / "bin";
  const fs::path station = folder / "station";
  fs::create_directories(bin);
  fs::create_directories(station);
  fs::copy_file(ZEFR_BINARY, bin / "zefr");
  std::ofstream(bin / "vornik") << "#!/bin/sh\n: > started\n";
  fs::permissions(bin / "vornik", fs::perms::owner_all);
  const pid_t pid = StartHeadless(bin / "zefr", station);
  const int client = pid > 0 ? bench::ConnectUnix(station / "ctl") : -1;
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (client < 0 || watch < 0 || ::inotify_add_watch(watch, station.c_str(), IN_CLOSE_WRITE) < 0) {
    std::fprintf(stderr, "automation_bench: the headless editor did not start\n");
    if (pid > 0) Stop(pid);
    return 1;
  }
  constexpr int kCommands = 100;
  std::vector<double> milliseconds;
  for (int i = 0; i < kCommands; ++i) {
    // No upload pending: the one before has been logged as ended.
    while (Count(ReadAll(station / "zefr.log"), " upload page=") < i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string command = "RT=Now playing number " + std::to_string(i) + "\n";
    const Clock::time_point start = Clock::now();
    if (::send(client, command.data(), command.size(), MSG_NOSIGNAL) < 0) break;
    bool started = false;
    while (!started) {
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string(event->name) == "started") started = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (!started) break;
    milliseconds.push_back(duration<double, std::milli>(Clock::now() - start).count());
  }
  ::close(watch);
  ::close(client);
  Stop(pid);
  if (milliseconds.size() != kCommands) {
    std::fprintf(stderr, "automation_bench: only %zu of %d commands reached the loader\n",
                 milliseconds.size(), kCommands);
    return 1;
  }
  std::printf(
      "command to loader start (no upload pending, %d commands): median %.2f ms, "
      "worst %.2f ms (target <= 50 ms)\n",
      kCommands, Median(milliseconds), *std::max_element(milliseconds.begin(), milliseconds.end()));
  return 0;
}

// The idle editor's processor share over `seconds`, CT of the current page as given.
int IdleShare(const fs::path& folder, bool clock_time, double seconds) {
  const fs::path station = folder / (clock_time ? "idle-ct" : "idle");
  fs::create_directories(station);
  if (clock_time) {
    // Fresh pages, then CT 1 on the current page through a page text.
    const pid_t first = StartHeadless(ZEFR_BINARY, station);
    if (first <= 0) return 1;
    Stop(first);
    const std::string zefr = std::string("'") + ZEFR_BINARY + "'";
    // The sed range ends at the first match and the empty pattern reuses it, so only the first `CT
    // = 0` changes.
    const std::string line = "cd '" + station.string() + "' && " + zefr +
                             " --export | sed '0,/CT = 0/s//CT = 1/' > pages.txt && " + zefr +
                             " --import pages.txt";
    if (std::system(line.c_str()) != 0) return 1;
  }
  const pid_t pid = StartHeadless(ZEFR_BINARY, station);
  if (pid <= 0) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double before = ProcessorSeconds(pid);
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(duration<double>(seconds));
  // Taking the difference leaves start-up time out. Dividing by the measured time, not the
  // requested one, allows for oversleeping: 0.05 s used in 20 s is 0.25 %.
  const double used = ProcessorSeconds(pid) - before;
  const double elapsed = duration<double>(Clock::now() - start).count();
  Stop(pid);
  std::printf("idle processor share%s over %.0f s: %.3f %% of a core (target <= 0.5 %%)\n",
              clock_time ? " with the clock-time cycle on" : "", elapsed, 100.0 * used / elapsed);
  return 0;
}

}  // namespace

int main() {
  // mkdtemp replaces the X characters in place, so `folder` is taken from the string only
  // afterwards.
  std::string pattern = (fs::temp_directory_path() / "zefr-automation-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder = pattern;
  ::setenv("VORNIK_LINK", "sim", 1);
  int status = CommandLatency(folder);
  if (status == 0) status = IdleShare(folder, false, 20);
  if (status == 0) status = IdleShare(folder, true, 20);
  std::error_code ignored;
  // The error_code overload does not throw, so a failed clean-up leaves the status as it was.
  fs::remove_all(folder, ignored);
  return status;
}
