// The loader's own timing: a busy-wait step sized once per run against the
// system clock, the pause for the memory's write cycle, and the wait for the
// encoder's ready edge.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>

#include "console/keyboard.h"
#include "port/link.h"

namespace vornik {

inline constexpr std::int32_t kCounterStart = 50'000'000;
// A counting batch runs its counter from 50,000,000 up to and past this bound:
// 200,001 increments.
inline constexpr std::int32_t kBatchBound = 50'200'000;

// The counting loop of a batch and of a step: increments a counter from
// 50,000,000 while it is not greater than `bound`.
void count_up(std::int32_t bound);

// The step bound for a batch count: 50,000,000 + 2 x count.
constexpr std::int32_t step_bound(std::int32_t batches) { return kCounterStart + 2 * batches; }

// Counts the batches that start within one second of `seconds` (the system
// clock in whole seconds), printing "\nChecking CPU speed..." and then the
// count to `out`; returns the step bound.
std::int32_t speed(std::FILE* out, const std::function<std::time_t()>& seconds);

// The shortest step, the one the calibration aims at: a count that came out
// small (the process was preempted while it counted) must not shorten the
// bus below the memory's minimums (clock high 4.0 us, low 4.7 us).
inline constexpr std::chrono::microseconds kStepFloor{10};

// One step of busy-waiting after the port write that returned at `written`
// (monotonic clock): 2 x count + 1 increments with the bound of speed, and
// then on until kStepFloor has passed since `written`. Longer is harmless.
void step_delay(std::int32_t bound, std::chrono::steady_clock::time_point written);

// The 11 ms of the memory's write cycle after a page, on the monotonic clock.
void wait_page();

// How the wait for the ready edge ends.
enum class ReadyEnd { kEdge, kEscWaiting, kTimedOut };

// The bounds of one wait for the ready edge; the defaults wait until Esc.
struct ReadyWait {
  // Without an edge within this time the wait gives up.
  std::optional<std::chrono::milliseconds> timeout{};
  // Called once when no edge has come after `notice_after` (without a timeout).
  std::function<void()> notice{};
  std::chrono::milliseconds notice_after{5000};
};

// Waits for a clear-to-set edge of the ready bit in the status of `printer`,
// or until an Esc waits in `keys`; that Esc is left waiting, every key in
// front of it is discarded. Between two reads of the status it sleeps for the
// link's ready_read_interval, so that a wait costs the processor next to nothing.
ReadyEnd cekani(Link& link, Keyboard& keys, std::uint16_t printer, const ReadyWait& wait);
inline void cekani(Link& link, Keyboard& keys, std::uint16_t printer) {
  cekani(link, keys, printer, ReadyWait{});
}

}  // namespace vornik
