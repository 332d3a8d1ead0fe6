// One received RDS block and one group of four, as a receiver sees them after
// the syndrome check (IEC 62106, Annex B).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rdsdecode {

// The offset words mark a block's place in its group; block 3 of a version B
// group carries C' instead of C.
enum class Offset { kA, kB, kC, kCPrime, kD };

std::string_view OffsetName(Offset offset);  // "A", "B", "C", "C'", "D"

// Syndrome of a 26-bit block (information word in bits 25 to 10, checkword in
// bits 9 to 0): the block times the parity-check matrix H.
std::uint16_t Syndrome(std::uint32_t block);

// The offset word whose syndrome `syndrome` is, if any.
std::optional<Offset> OffsetOfSyndrome(std::uint16_t syndrome);

enum class BlockState {
  kGood,          // the syndrome is that of the expected offset
  kBadCheckword,  // checked and failed
  kMissing,       // not received at all ("----" in hex input)
};

struct Block {
  std::uint16_t word = 0;
  BlockState state = BlockState::kMissing;
  Offset expected = Offset::kA;
  std::optional<Offset> found;  // the offset the syndrome shows, for a failed block

  bool good() const { return state == BlockState::kGood; }
};

// Where a group came from: a fixed slot of the encoder memory, or a place in
// a stream of groups.
struct Place {
  enum class Kind { kPs, kRt, kStream };
  Kind kind = Kind::kStream;
  int index = 0;       // PS group 0-3, RT group 0-15, or the group's number in the stream
  int line = 0;        // for hex input, the line the group stands on
  long long bit = -1;  // for a synchronised bit stream, the bit the group starts at
};

struct Group {
  std::array<Block, 4> blocks;
  Place place;
};

inline bool AllGood(const Group& group) {
  for (const Block& block : group.blocks) {
    if (!block.good()) return false;
  }
  return true;
}

// Bits `first` down to `first - count + 1` of a 16-bit word, bit 15 being the
// first bit sent.
constexpr unsigned Field(std::uint16_t word, int first, int count) {
  return (word >> (first - count + 1)) & ((1u << count) - 1u);
}

// Group type code 0-15 and version (false = A, true = B), from block 2.
struct GroupType {
  int code = 0;
  bool version_b = false;

  friend bool operator==(const GroupType&, const GroupType&) = default;
};

inline GroupType TypeOf(std::uint16_t block2) {
  return {static_cast<int>(Field(block2, 15, 4)), Field(block2, 11, 1) != 0};
}

// The segment address of a group 0 (0-3) or group 2 (0-15), from block 2.
inline int SegmentOf(std::uint16_t block2) {
  return static_cast<int>(TypeOf(block2).code == 0 ? Field(block2, 1, 2) : Field(block2, 3, 4));
}

// "0A", "15B"
std::string TypeName(GroupType type);

// Checks the four 26-bit blocks of one group against the offsets A, B, C or
// C' (as block 2 gives the version, either when block 2 fails) and D.
Group CheckGroup(const std::array<std::uint32_t, 4>& blocks, Place place);

// The same for a group of which only the blocks in `present` (bit b for block
// b) were received; the others are missing.
Group CheckGroup(const std::array<std::uint32_t, 4>& blocks, unsigned present, Place place);

// Whether the 26-bit `block` checks as block `index` (0 to 3) of a group;
// `version_b` is what block 2 says, if it was received.
bool BlockChecks(std::uint32_t block, int index, std::optional<bool> version_b);

}  // namespace rdsdecode
