/*
 * Computes block checkwords in place, directly in the image cells. For each of a group's four
 * blocks, the generator rows of the information cells that hold 1 are added modulo 2 into the
 * check cells, then the offset word for the block's position.
 */
#include "data/checkword.h"

#include <span>

#include "data/cells.h"

namespace vornik {

namespace {

// Cell j of a 10-cell table row, most significant bit first.
Cell row_cell(std::uint16_t row, std::size_t j) { return (row >> (kCheckCells - 1 - j)) & 1; }

Cell exclusive_or(Cell a, Cell b) { return a + b == 1 ? 1 : 0; }

void add_group_checkwords(std::span<Cell> image, std::size_t group) {
  for (std::size_t b = 0; b < 4; ++b) {
    const auto info = info_word(image, group, b);
    const auto check = check_word(image, group, b);
    for (std::size_t i = 0; i < kInfoCells; ++i) {
      if (info[i] != 1) continue;
      for (std::size_t j = 0; j < kCheckCells; ++j) {
        check[j] = exclusive_or(check[j], row_cell(gen_matrix[i], j));
      }
    }
    // With only information cell 15 set, block 0 ends with 0x1B9 xor 0x0FC = 0x145.
    for (std::size_t j = 0; j < kCheckCells; ++j) {
      check[j] = exclusive_or(check[j], row_cell(offset_words[b], j));
    }
  }
}

}  // namespace

void add_checkwords(PsImage& ps, RtImage& rt) {
  for (std::size_t g = 0; g < kPsGroups; ++g) add_group_checkwords(ps, g);
  for (std::size_t g = 0; g < kRtGroups; ++g) add_group_checkwords(rt, g);
}

}  // namespace vornik
