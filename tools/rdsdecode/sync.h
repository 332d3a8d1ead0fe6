// Block synchronisation of a bit stream, as a receiver does it: the block
// boundary is found where the syndromes of consecutive 26-bit blocks show
// offset words in their order, kept while blocks check, and searched for
// again after a run of failures.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "block.h"

namespace rdsdecode {

struct SyncEvent {
  bool found = false;     // found, or lost
  std::uint64_t bit = 0;  // the first bit of the block where it was found or the failures began
};

struct SyncLog {
  static constexpr std::size_t kKept = 12;  // events kept for the report
  std::vector<SyncEvent> events;            // the first kKept
  std::uint64_t more_events = 0;            // how many came after those
  std::uint64_t bits = 0;                   // bits taken
  std::uint64_t blocks = 0;                 // blocks taken while in sync
  std::uint64_t failed = 0;                 // of those, blocks that fail their checkword

  void Add(SyncEvent event);
  bool ever_found() const { return !events.empty(); }
};

class BitSync {
 public:
  using Emit = std::function<void(const Group&)>;

  // A run of this many failing blocks drops the synchronisation.
  static constexpr int kLossRun = 6;

  // `cut_signal`: the stream is a signal that was switched on at some moment, so a group
  // begun before its first bit is not given, as one cut at its end (Finish) is not.
  explicit BitSync(Emit emit, bool cut_signal = false)
      : emit_(std::move(emit)), cut_signal_(cut_signal) {}

  void Push(unsigned bit);
  // End of the stream: a group begun is given with its missing blocks, or dropped when
  // `partial` is false (a signal that was cut off, not a group that lacks blocks).
  void Finish(bool partial = true);

  const SyncLog& log() const { return log_; }

 private:
  static constexpr std::size_t kRing = 128;  // bit positions remembered, more than a group

  void Search();
  void Acquire(int index);
  void Take(std::uint32_t block);
  void EmitGroup();
  void Lose();

  Emit emit_;
  bool cut_signal_ = false;
  bool cut_group_ = false;  // the group begun before the first bit
  SyncLog log_;
  std::uint64_t pos_ = 0;       // bits taken so far; a block "ends at" pos_ after its last bit
  std::uint32_t window_ = 0;    // the last 26 bits
  std::uint64_t consumed_ = 0;  // blocks found in a search must start after this many bits
  std::uint32_t windows_[kRing] = {};
  std::int8_t found_[kRing] = {};  // offset found by the search at each position, -1 for none

  bool in_sync_ = false;
  std::uint64_t next_end_ = 0;
  int block_ = 0;  // the index in its group of the next block
  std::array<std::uint32_t, 4> raw_{};
  unsigned present_ = 0;
  std::uint64_t group_start_ = 0;
  int fail_run_ = 0;
  std::uint64_t groups_ = 0;
};

}  // namespace rdsdecode
