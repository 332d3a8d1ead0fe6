// Runs the built zefr in a pseudo-terminal and prints what its idle loop and
// its redraws cost: processor share while idle, bytes sent to the terminal
// per idle second, and the time from a key to the end of the redraw it causes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process_figures.h"
#include "pty_terminal.h"

namespace {

using bench::Median;
using bench::ProcessorSeconds;

using Clock = std::chrono::steady_clock;
using std::chrono::duration;

struct Latency {
  double median_ms;
  double max_ms;
};

// Sends `key` and times until `redrawn()` holds.
template <typename Done>
double TimeKey(zefr::PtyTerminal& terminal, const char* key, Done redrawn) {
  const Clock::time_point start = Clock::now();
  terminal.Send(key);
  if (!terminal.WaitUntil(redrawn)) return -1;
  return duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "zefr-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  int status = 0;
  {
    zefr::PtyTerminal terminal({ZEFR_BINARY}, dir);
    if (!terminal.WaitUntil([&] { return terminal.Text(23, 75, 1) == "╝"; })) {
      std::fprintf(stderr, "zefr_bench: the main screen did not appear\n");
      return 1;
    }
    terminal.Settle(std::chrono::milliseconds(300));

    constexpr double kIdleSeconds = 10;
    const double cpu_before = ProcessorSeconds(terminal.pid());
    const std::size_t bytes_before = terminal.bytes_read();
    const Clock::time_point idle_start = Clock::now();
    while (Clock::now() - idle_start < duration<double>(kIdleSeconds)) {
      terminal.Pump(std::chrono::milliseconds(100));
    }
    const double idle = duration<double>(Clock::now() - idle_start).count();
    const double cpu = ProcessorSeconds(terminal.pid()) - cpu_before;
    const double bytes = static_cast<double>(terminal.bytes_read() - bytes_before);

    // F5 toggles TP (one cell changes); PgUp changes the page (the frame
    // recolours down to its bottom-right corner, the last cell drawn).
    std::vector<double> toggle, page;
    for (int i = 0; i < 100; ++i) {
      const std::string next = terminal.Text(6, 50, 1) == "1" ? "0" : "1";
      toggle.push_back(
          TimeKey(terminal, "\x1b[15~", [&] { return terminal.Text(6, 50, 1) == next; }));
      const int color = (terminal.Cell(23, 75).PcForeground() - 1) % 9 + 2;  // next page + 1
      page.push_back(TimeKey(terminal, "\x1b[5~",
                             [&] { return terminal.Cell(23, 75).PcForeground() == color; }));
    }
    terminal.Send("\x1b");
    status = terminal.WaitExit().value_or(-1);

    std::printf("idle %.1f s: processor %.3f s = %.2f %% of one core (target <= 1 %%)\n", idle, cpu,
                100 * cpu / idle);
    std::printf("idle output: %.1f bytes per second (target <= 40)\n", bytes / idle);
    std::printf(
        "key to redraw end, F5 toggle: median %.2f ms, max %.2f ms (target median <= 5 ms)\n",
        Median(toggle), *std::max_element(toggle.begin(), toggle.end()));
    std::printf("key to redraw end, PgUp page change: median %.2f ms, max %.2f ms\n", Median(page),
                *std::max_element(page.begin(), page.end()));
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return status == 0 ? 0 : 1;
}
