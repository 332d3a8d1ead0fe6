// The two bit images the encoder memory receives: every RDS bit is one cell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vornik {

// One bit of an image: an unsigned 16-bit value holding 0 or 1.
using Cell = std::uint16_t;

inline constexpr std::size_t kBlockCells = 26;   // 16 information cells, then 10 check cells
inline constexpr std::size_t kGroupCells = 104;  // four blocks
inline constexpr std::size_t kPsGroups = 4;
inline constexpr std::size_t kRtGroups = 16;

// Four type 0A groups in cells 0 to 415; cells 416 to 511 stay 0 so that the
// image fills four whole 16-byte memory pages.
using PsImage = std::array<Cell, 512>;
// Sixteen type 2A groups (one of them possibly 4A): thirteen memory pages.
using RtImage = std::array<Cell, 1664>;

}  // namespace vornik
