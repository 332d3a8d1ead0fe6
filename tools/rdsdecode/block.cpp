#include "block.h"

namespace rdsdecode {
namespace {

// IEC 62106, Annex B: parity-check matrix H of the (26,16) code, row 0 for
// the first bit of the block.
constexpr std::array<std::uint16_t, 26> kParityCheck = {
    0b1000000000, 0b0100000000, 0b0010000000, 0b0001000000, 0b0000100000, 0b0000010000,
    0b0000001000, 0b0000000100, 0b0000000010, 0b0000000001, 0b1011011100, 0b0101101110,
    0b0010110111, 0b1010000111, 0b1110011111, 0b1100010011, 0b1101010101, 0b1101110110,
    0b0110111011, 0b1000000001, 0b1111011100, 0b0111101110, 0b0011110111, 0b1010100111,
    0b1110001111, 0b1100011011,
};

// IEC 62106, Annex B: syndromes of the offset words A, B, C, C', D.
constexpr std::array<std::uint16_t, 5> kOffsetSyndromes = {0x3D8, 0x3D4, 0x25C, 0x3CC, 0x258};

Block CheckOne(std::uint32_t raw, Offset expected) {
  Block block;
  block.word = static_cast<std::uint16_t>(raw >> 10);
  block.expected = expected;
  const std::optional<Offset> found = OffsetOfSyndrome(Syndrome(raw));
  if (found == expected) {
    block.state = BlockState::kGood;
  } else {
    block.state = BlockState::kBadCheckword;
    block.found = found;
  }
  return block;
}

}  // namespace

std::string_view OffsetName(Offset offset) {
  switch (offset) {
    case Offset::kA:
      return "A";
    case Offset::kB:
      return "B";
    case Offset::kC:
      return "C";
    case Offset::kCPrime:
      return "C'";
    case Offset::kD:
      return "D";
  }
  return "?";
}

std::uint16_t Syndrome(std::uint32_t block) {
  std::uint16_t syndrome = 0;
  for (int i = 0; i < 26; ++i) {
    if ((block >> (25 - i)) & 1u) syndrome ^= kParityCheck[i];
  }
  return syndrome;
}

std::optional<Offset> OffsetOfSyndrome(std::uint16_t syndrome) {
  for (std::size_t i = 0; i < kOffsetSyndromes.size(); ++i) {
    if (kOffsetSyndromes[i] == syndrome) return static_cast<Offset>(i);
  }
  return std::nullopt;
}

std::string TypeName(GroupType type) {
  return std::to_string(type.code) + (type.version_b ? "B" : "A");
}

Group CheckGroup(const std::array<std::uint32_t, 4>& blocks, Place place) {
  Group group;
  group.place = place;
  group.blocks[0] = CheckOne(blocks[0], Offset::kA);
  group.blocks[1] = CheckOne(blocks[1], Offset::kB);
  group.blocks[3] = CheckOne(blocks[3], Offset::kD);
  if (group.blocks[1].good()) {
    const bool version_b = TypeOf(group.blocks[1].word).version_b;
    group.blocks[2] = CheckOne(blocks[2], version_b ? Offset::kCPrime : Offset::kC);
  } else {
    // Without block 2 the version is unknown: either C or C' will do.
    group.blocks[2] = CheckOne(blocks[2], Offset::kC);
    if (group.blocks[2].found == Offset::kCPrime) {
      group.blocks[2] = CheckOne(blocks[2], Offset::kCPrime);
    }
  }
  return group;
}

}  // namespace rdsdecode
