#include "screen/cell_grid.h"

#include <algorithm>

namespace zefr {

void CellGrid::SetColor(int foreground, int background) {
  foreground_ = foreground & 15;
  background_ = background & 15;
}

void CellGrid::MoveCursor(int row, int column) {
  row_ = std::clamp(row, 1, kScreenRows);
  column_ = std::clamp(column, 1, kScreenColumns);
}

void CellGrid::Write(std::string_view cp437) {
  // Like the PC text screen: text runs on into the next row; nothing is
  // written below the last row.
  for (unsigned char ch : cp437) {
    if (row_ > kScreenRows) return;
    cells_[row_ - 1][column_ - 1] = ScreenCell{ch, foreground_, background_};
    if (++column_ > kScreenColumns) {
      column_ = 1;
      ++row_;
    }
  }
  if (row_ > kScreenRows) {
    row_ = kScreenRows;
    column_ = kScreenColumns;
  }
}

void CellGrid::Clear() {
  for (auto& row : cells_) row.fill(ScreenCell{' ', foreground_, background_});
  row_ = 1;
  column_ = 1;
}

}  // namespace zefr
