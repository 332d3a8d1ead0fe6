// The 80 x 25 cells of a text screen with its cursor and current colour, as
// the Screen calls write them: the back buffer of the terminal, and what the
// tests read.
#pragma once

#include <array>
#include <string_view>

#include "screen/screen.h"

namespace zefr {

struct ScreenCell {
  unsigned char ch = ' ';
  int foreground = 7;
  int background = 0;

  bool operator==(const ScreenCell&) const = default;
};

class CellGrid {
 public:
  CellGrid() { Clear(); }

  void SetColor(int foreground, int background);
  void MoveCursor(int row, int column);
  void ShowCursor(bool visible) { cursor_visible_ = visible; }
  void Write(std::string_view cp437);
  void Clear();

  // Row 1..25, column 1..80.
  const ScreenCell& At(int row, int column) const { return cells_[row - 1][column - 1]; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }

 private:
  std::array<std::array<ScreenCell, kScreenColumns>, kScreenRows> cells_{};
  int row_ = 1;
  int column_ = 1;
  bool cursor_visible_ = true;
  int foreground_ = 7;
  int background_ = 0;
};

// A Screen whose writes go into its cell grid; the keyboard and the hand-over
// to a child program are the concrete screen's.
class CellGridScreen : public Screen {
 public:
  void SetColor(int foreground, int background) override {
    cells_.SetColor(foreground, background);
  }
  void MoveCursor(int row, int column) override { cells_.MoveCursor(row, column); }
  void ShowCursor(bool visible) override { cells_.ShowCursor(visible); }
  void Write(std::string_view cp437) override { cells_.Write(cp437); }
  void Clear() override { cells_.Clear(); }

  const CellGrid& cells() const { return cells_; }

 protected:
  CellGrid cells_;
};

}  // namespace zefr
