#include "sync.h"

namespace rdsdecode {
namespace {

constexpr std::uint32_t kBlockMask = (1u << 26) - 1u;

// Place of an offset word in the group: A 0, B 1, C and C' 2, D 3.
int IndexOf(Offset offset) {
  switch (offset) {
    case Offset::kA:
      return 0;
    case Offset::kB:
      return 1;
    case Offset::kC:
    case Offset::kCPrime:
      return 2;
    case Offset::kD:
      return 3;
  }
  return 0;
}

}  // namespace

void SyncLog::Add(SyncEvent event) {
  if (events.size() < kKept) {
    events.push_back(event);
  } else {
    ++more_events;
  }
}

void BitSync::Push(unsigned bit) {
  ++pos_;
  log_.bits = pos_;
  window_ = ((window_ << 1) | (bit & 1u)) & kBlockMask;
  windows_[pos_ % kRing] = window_;
  if (in_sync_) {
    if (pos_ == next_end_) Take(window_);
    return;
  }
  Search();
}

void BitSync::Search() {
  std::int8_t& found = found_[pos_ % kRing];
  found = -1;
  if (pos_ < consumed_ + 26) return;
  const std::optional<Offset> offset = OffsetOfSyndrome(Syndrome(window_));
  if (!offset) return;
  found = static_cast<std::int8_t>(IndexOf(*offset));
  // An earlier block at a whole number of blocks before, in the order of the
  // offsets, confirms the boundary.
  for (int d = 1; d <= 3; ++d) {
    const std::uint64_t back = 26u * static_cast<unsigned>(d);
    if (pos_ < back || pos_ - back < consumed_ + 26) break;
    const int earlier = found_[(pos_ - back) % kRing];
    if (earlier >= 0 && (found - earlier - d + 8) % 4 == 0) {
      Acquire(found);
      return;
    }
  }
}

void BitSync::Acquire(int index) {
  in_sync_ = true;
  fail_run_ = 0;
  raw_ = {};
  present_ = 0;
  group_start_ = pos_ - 26u * static_cast<unsigned>(index + 1);
  bool logged = false;
  const bool first = !log_.ever_found();
  for (int j = 0; j <= index; ++j) {
    const std::uint64_t back = 26u * static_cast<unsigned>(index - j);
    // A block that would have begun before the first bit was never received.
    const bool before_start = back + 26 > pos_;
    if (before_start && first && cut_signal_) cut_group_ = true;
    if (before_start) continue;
    const std::uint64_t end = pos_ - back;
    if (back >= kRing || end < consumed_ + 26) continue;
    raw_[j] = windows_[end % kRing];
    present_ |= 1u << j;
    if (!logged) {
      log_.Add({true, end - 26});
      logged = true;
    }
  }
  block_ = index + 1;
  next_end_ = pos_ + 26;
  if (block_ == 4) EmitGroup();
}

void BitSync::Take(std::uint32_t block) {
  raw_[block_] = block;
  present_ |= 1u << block_;
  std::optional<bool> version_b;
  if (block_ == 2 && (present_ & 2u) && BlockChecks(raw_[1], 1, std::nullopt)) {
    version_b = TypeOf(static_cast<std::uint16_t>(raw_[1] >> 10)).version_b;
  }
  fail_run_ = BlockChecks(block, block_, version_b) ? 0 : fail_run_ + 1;
  ++block_;
  next_end_ = pos_ + 26;
  if (block_ == 4) EmitGroup();
  if (fail_run_ >= kLossRun) Lose();
}

void BitSync::EmitGroup() {
  if (cut_group_) {
    cut_group_ = false;
    raw_ = {};
    present_ = 0;
    block_ = 0;
    group_start_ = pos_;
    return;
  }
  Place place;
  place.kind = Place::Kind::kStream;
  place.index = static_cast<int>(groups_);
  place.bit = static_cast<long long>(group_start_);
  const Group group = CheckGroup(raw_, present_, place);
  bool any_good = false;
  for (const Block& b : group.blocks) {
    if (b.state == BlockState::kMissing) continue;
    ++log_.blocks;
    log_.failed += b.state == BlockState::kBadCheckword;
    any_good = any_good || b.good();
  }
  // Four blocks of which none checks are no group a receiver would give;
  // they count in the block error rate only.
  if (any_good) {
    ++groups_;
    emit_(group);
  }
  raw_ = {};
  present_ = 0;
  block_ = 0;
  group_start_ = pos_;
}

void BitSync::Lose() {
  log_.Add({false, pos_ - 26u * static_cast<unsigned>(fail_run_)});
  // The part of the group before the failures may still carry good blocks.
  if (block_ > 0) EmitGroup();
  in_sync_ = false;
  block_ = 0;
  raw_ = {};
  present_ = 0;
  consumed_ = pos_;
}

void BitSync::Finish(bool partial) {
  if (in_sync_ && block_ > 0 && partial) EmitGroup();
  in_sync_ = false;
}

}  // namespace rdsdecode
