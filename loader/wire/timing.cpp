#include "wire/timing.h"

#include <chrono>
#include <thread>

#include "port/wiring.h"

namespace vornik {
namespace {

// Takes the keys in front of an Esc, no more than the PC's keyboard buffer
// holds at one time (an endless input cannot hold up the polling); returns
// whether the key now waiting is Esc.
bool discard_keys_up_to_esc(Keyboard& keys) {
  constexpr int kKeyBuffer = 15;
  for (int taken = 0; taken < kKeyBuffer; ++taken) {
    const std::optional<std::uint16_t> key = keys.peek();
    if (!key || *key == kEsc) break;
    keys.take();
  }
  return keys.peek() == kEsc;
}

}  // namespace

// Kept out of line so that a batch and a step run the very same instructions;
// the volatile counter makes every increment a real load and store.
[[gnu::noinline]] void count_up(std::int32_t bound) {
  volatile std::int32_t counter = kCounterStart;
  while (counter <= bound) counter = counter + 1;
}

std::int32_t speed(std::FILE* out, const std::function<std::time_t()>& seconds) {
  std::int32_t batches = 0;
  std::fputs("\nChecking CPU speed...", out);
  std::fflush(out);
  const std::time_t first = seconds();
  while (seconds() == first) {
  }
  const std::time_t measured = seconds();
  while (seconds() == measured) {
    count_up(kBatchBound);
    ++batches;
  }
  std::fprintf(out, " %i", static_cast<int>(batches));
  std::fflush(out);
  return step_bound(batches);
}

void step_delay(std::int32_t bound, std::chrono::steady_clock::time_point written) {
  count_up(bound);
  const std::chrono::steady_clock::time_point until = written + kStepFloor;
  while (std::chrono::steady_clock::now() < until) {
  }
}

void wait_page() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(11);
  while (Clock::now() < until) std::this_thread::sleep_until(until);
}

ReadyEnd cekani(Link& link, Keyboard& keys, std::uint16_t printer, const ReadyWait& wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const std::chrono::nanoseconds pause = link.ready_read_interval();
  bool noticed = false;
  // False once the wait has lasted its bound; the notice comes on the way.
  const auto within_bounds = [&] {
    const Clock::duration waited = Clock::now() - start;
    if (wait.timeout && waited >= *wait.timeout) return false;
    if (!wait.timeout && !noticed && wait.notice && waited >= wait.notice_after) {
      noticed = true;
      wait.notice();
    }
    std::this_thread::sleep_for(pause);
    return true;
  };
  // First until the line is clear, then until it is set; an Esc ends each loop.
  for (const bool looked_for : {false, true}) {
    bool esc = false;
    while (ready_line(link.read_status(printer)) != looked_for && !esc) {
      esc = discard_keys_up_to_esc(keys);
      if (!esc && !within_bounds()) return ReadyEnd::kTimedOut;
    }
  }
  return keys.peek() == kEsc ? ReadyEnd::kEscWaiting : ReadyEnd::kEdge;
}

}  // namespace vornik
