// The one way the loader packs values into cells: every bit field of a group goes through here.
#pragma once

#include <cstddef>
#include <span>

#include "data/images.h"

namespace vornik {

inline constexpr std::size_t kInfoCells = 16;
inline constexpr std::size_t kCheckCells = 10;

// The 16 information cells of block `block` (0 to 3) of group `group` of an image.
inline std::span<Cell, kInfoCells> info_word(std::span<Cell> image, std::size_t group,
                                             std::size_t block) {
  return image.subspan(group * kGroupCells + block * kBlockCells).first<kInfoCells>();
}

// The 10 check cells that follow the information word of that block.
inline std::span<Cell, kCheckCells> check_word(std::span<Cell> image, std::size_t group,
                                               std::size_t block) {
  return image.subspan(group * kGroupCells + block * kBlockCells + kInfoCells).first<kCheckCells>();
}

// Cells `at` to `at + width - 1` get the low `width` bits of `value`, most significant first.
inline void put_bits(std::span<Cell> cells, std::size_t at, std::size_t width,
                     unsigned long value) {
  for (std::size_t i = 0; i < width; ++i) cells[at + i] = (value >> (width - 1 - i)) & 1;
}

// Cells from `at` on become copies of `bits`.
inline void put_cells(std::span<Cell> cells, std::size_t at, std::span<const Cell> bits) {
  for (std::size_t i = 0; i < bits.size(); ++i) cells[at + i] = bits[i];
}

// The number that a run of cells spells, most significant first; a cell counts as 1 unless 0.
inline unsigned long cells_value(std::span<const Cell> cells) {
  unsigned long value = 0;
  for (Cell cell : cells) value = (value << 1) | (cell != 0 ? 1 : 0);
  return value;
}

}  // namespace vornik
