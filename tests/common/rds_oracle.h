// An RDS checkword worked out apart from every program's own code, for the tests of all of
// them: the check part of a block by long division over GF(2) by the generator polynomial
// g(x) = x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1 (IEC 62106, Annex B), plus the offset word of
// the block's place in its group (IEC 62106, Annex A: A, B, C, C' and D).
#pragma once

#include <array>
#include <cstdint>

namespace rds_oracle {

inline constexpr std::uint32_t kGenerator = 0b101'1011'1001;  // bit k: the coefficient of x^k

inline constexpr std::uint16_t kOffsetA = 0x0FC;       // 00 1111 1100
inline constexpr std::uint16_t kOffsetB = 0x198;       // 01 1001 1000
inline constexpr std::uint16_t kOffsetC = 0x168;       // 01 0110 1000
inline constexpr std::uint16_t kOffsetCPrime = 0x350;  // 11 0101 0000
inline constexpr std::uint16_t kOffsetD = 0x1B4;       // 01 1011 0100

// The remainder of the polynomial `poly` (bit k: the coefficient of x^k, up to x^25) divided by
// the generator.
constexpr std::uint32_t remainder(std::uint32_t poly) {
  for (int k = 25; k >= 10; --k) {
    if ((poly >> k) & 1u) poly ^= kGenerator << (k - 10);
  }
  return poly;
}

// The ten check bits of the information word `word` with `offset` added.
constexpr std::uint16_t checkword(std::uint16_t word, std::uint16_t offset) {
  return static_cast<std::uint16_t>(remainder(static_cast<std::uint32_t>(word) << 10) ^ offset);
}

// The 26-bit block: `word`, then its checkword with `offset` added.
constexpr std::uint32_t block(std::uint16_t word, std::uint16_t offset) {
  return static_cast<std::uint32_t>(word) << 10 | checkword(word, offset);
}

// The offset words of the four blocks of a group, in order: C' in place of C in version B.
constexpr std::array<std::uint16_t, 4> group_offsets(bool version_b = false) {
  return {kOffsetA, kOffsetB, version_b ? kOffsetCPrime : kOffsetC, kOffsetD};
}

}  // namespace rds_oracle
