/*
 * Text goes into a grid of cells at a cursor that is back on the screen after each call, and keys
 * come from a queue without any real waiting.
 */
#include "screen/memory_screen.h"

#include <algorithm>

namespace zefr {

void MemoryScreen::SetColor(int foreground, int background) {
  // The mask keeps colours within 0 to 15, so 16 becomes 0.
  foreground_ = foreground & 15;
  background_ = background & 15;
}

void MemoryScreen::MoveCursor(int row, int column) {
  row_ = std::clamp(row, 1, kScreenRows);
  column_ = std::clamp(column, 1, kScreenColumns);
}

void MemoryScreen::Write(std::string_view cp437) {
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
  // Text that fills the last cell leaves the cursor at row 26, column 1. It is put back to 25, 80,
  // since At and the next Write index the grid by it.
  if (row_ > kScreenRows) {
    row_ = kScreenRows;
    column_ = kScreenColumns;
  }
}

void MemoryScreen::Clear() {
  for (auto& row : cells_) row.fill(ScreenCell{' ', foreground_, background_});
  row_ = 1;
  column_ = 1;
}

std::optional<KeyText> MemoryScreen::TakeKey(std::chrono::milliseconds) {
  if (!keys_.empty()) {
    KeyText key = std::move(keys_.front());
    keys_.pop_front();
    empty_polls_ = 0;
    return key;
  }
  // With idle_polls_ at 2, two empty polls return nothing and the third throws; a delivered key
  // restarts the count.
  if (empty_polls_++ >= idle_polls_) {
    if (end_signal_ != 0) throw TerminalEnding(end_signal_);
    throw KeysExhausted();
  }
  return std::nullopt;
}

std::string MemoryScreen::Text(int row, int column, int width) const {
  std::string text;
  for (int c = column; c < column + width && c <= kScreenColumns; ++c) {
    text.push_back(static_cast<char>(At(row, c).ch));
  }
  return text;
}

}  // namespace zefr
