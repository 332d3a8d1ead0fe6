// Block checkwords: the check part of the RDS (26,16) shortened cyclic code plus the offset word
// of the block's place in its group.
#pragma once

#include <array>
#include <cstdint>

#include "data/images.h"

namespace vornik {

// IEC 62106 (formerly EN 50067), Annex B: generator matrix of the block code. Row i holds the
// 10 check bits, most significant first, that information bit i contributes (row 0 = the most
// significant information bit): x^(25 - i) mod x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1.
inline constexpr std::array<std::uint16_t, 16> gen_matrix = {
    0x077, 0x2E7, 0x3AF, 0x30B, 0x359, 0x370, 0x1B8, 0x0DC,
    0x06E, 0x037, 0x2C7, 0x3BF, 0x303, 0x35D, 0x372, 0x1B9};

// IEC 62106, Annex A: offset words A, B, C, D in block order. C' is never needed: every group
// the loader builds is a version A group.
inline constexpr std::array<std::uint16_t, 4> offset_words = {0x0FC, 0x198, 0x168, 0x1B4};

// Adds the checkword of every block of both images into its check cells, which must be 0 on
// entry. The PS image's cells behind its fourth group are not touched.
void add_checkwords(PsImage& ps, RtImage& rt);

}  // namespace vornik
