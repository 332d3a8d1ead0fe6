// One run of the player: the memory, cycle after cycle, into the chosen output; with
// --follow a new memory takes over at the next group boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "memory.h"
#include "modulator.h"

namespace rdsplay {

struct PlayOptions {
  std::string memory;  // encoder.eep or vornik.out
  std::string output;  // a file, or "-"; empty when a device is given
  std::string device;  // an ALSA device name
  unsigned rate = 192000;
  Levels levels;
  std::optional<double> seconds;
  std::optional<std::uint64_t> cycles;
  bool follow = false;
};

inline constexpr int kExitGood = 0;
inline constexpr int kExitFailed = 1;  // the memory or the output cannot be used
inline constexpr int kExitUsage = 2;

// Where the memory's bits are taken from, bit after bit, cycle after cycle; a new memory
// given to Offer takes over when the next group begins.
class CycleSource {
 public:
  explicit CycleSource(const Cycle& cycle) : cycle_(cycle) {}

  unsigned Next();
  // Kept until the next group boundary; a later offer replaces one still waiting.
  void Offer(const Cycle& cycle) { waiting_ = cycle; }
  bool waiting() const { return waiting_.has_value(); }

  // Set when a waiting memory took over: the group (0 to 19) it took over at.
  std::optional<int> TakeSwitch() {
    auto s = switched_at_;
    switched_at_.reset();
    return s;
  }
  const Cycle& playing() const { return cycle_; }

 private:
  Cycle cycle_;
  std::optional<Cycle> waiting_;
  int at_ = 0;
  std::optional<int> switched_at_;
};

// "PS group 2", "RT group 0"
std::string GroupName(int group);

int Play(const PlayOptions& options, std::ostream& err);

}  // namespace rdsplay
