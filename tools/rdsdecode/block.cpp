/*
 * Checks received 26-bit blocks by their syndrome and names the offset word each carries.
 * Syndrome() XORs three table entries, OffsetOfSyndrome() looks the result up, and CheckOne()
 * turns it into a Block for CheckGroup(), which picks C or C' for the third block from the second.
 * BlockChecks() answers the same question for a single block without building a group. The tables
 * are constants, so calls share no changing state and need no order.
 */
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

// The syndrome is linear in the bits: three tables cover the 26 bits.
struct SyndromeTables {
  std::array<std::uint16_t, 256> high{};  // bits 25 to 18
  std::array<std::uint16_t, 256> mid{};   // bits 17 to 10
  std::array<std::uint16_t, 1024> low{};  // bits 9 to 0
};

// XORs the matrix row of each set bit, bit 25 taking row 0 and bit 0 row 25. Used only to fill the
// tables.
constexpr std::uint16_t SlowSyndrome(std::uint32_t block) {
  std::uint16_t syndrome = 0;
  for (int i = 0; i < 26; ++i) {
    if ((block >> (25 - i)) & 1u) syndrome ^= kParityCheck[i];
  }
  return syndrome;
}

constexpr SyndromeTables MakeTables() {
  SyndromeTables t;
  for (std::uint32_t v = 0; v < 256; ++v) {
    // Each part is shifted to its own place with all other bits 0, so the three results can be
    // XORed.
    t.high[v] = SlowSyndrome(v << 18);
    t.mid[v] = SlowSyndrome(v << 10);
  }
  for (std::uint32_t v = 0; v < 1024; ++v) t.low[v] = SlowSyndrome(v);
  return t;
}

constexpr SyndromeTables kTables = MakeTables();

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
  // The block 0x401 has bits 10 and 0 set: mid[1] ^ low[1] = 0x313 ^ 0x31B = 0x008.
  return static_cast<std::uint16_t>(kTables.high[(block >> 18) & 0xFF] ^
                                    kTables.mid[(block >> 10) & 0xFF] ^ kTables.low[block & 0x3FF]);
}

std::optional<Offset> OffsetOfSyndrome(std::uint16_t syndrome) {
  for (std::size_t i = 0; i < kOffsetSyndromes.size(); ++i) {
    // The index becomes the enum value, so the table must keep the order of Offset.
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
  // Only a good block 2 is believed: a wrong version bit would make a sound block 3 fail.
  if (group.blocks[1].good()) {
    const bool version_b = TypeOf(group.blocks[1].word).version_b;
    group.blocks[2] = CheckOne(blocks[2], version_b ? Offset::kCPrime : Offset::kC);
  } else {
    // Without block 2 the version is unknown: either C or C' will do.
    group.blocks[2] = CheckOne(blocks[2], Offset::kC);
    if (group.blocks[2].found == Offset::kCPrime) {
      // The first check left the block failed with C' in found; this one makes it good. If neither
      // matches, expected stays C.
      group.blocks[2] = CheckOne(blocks[2], Offset::kCPrime);
    }
  }
  return group;
}

Group CheckGroup(const std::array<std::uint32_t, 4>& blocks, unsigned present, Place place) {
  // All four values are checked before the absent ones are cleared, so an absent block 2 still
  // takes part in choosing C or C'. Given as 0 it cannot pass, since syndrome 0 belongs to no
  // offset.
  Group group = CheckGroup(blocks, place);
  for (int b = 0; b < 4; ++b) {
    if (present & (1u << b)) continue;
    group.blocks[b].state = BlockState::kMissing;
    group.blocks[b].found.reset();
    group.blocks[b].word = 0;
  }
  return group;
}

bool BlockChecks(std::uint32_t block, int index, std::optional<bool> version_b) {
  const std::optional<Offset> found = OffsetOfSyndrome(Syndrome(block));
  if (!found) return false;
  switch (index) {
    case 0:
      return found == Offset::kA;
    case 1:
      return found == Offset::kB;
    case 2:
      // With the version known only one of the two counts: a C' block in a version A group fails.
      if (version_b) return found == (*version_b ? Offset::kCPrime : Offset::kC);
      return found == Offset::kC || found == Offset::kCPrime;
    default:
      return found == Offset::kD;
  }
}

}  // namespace rdsdecode
