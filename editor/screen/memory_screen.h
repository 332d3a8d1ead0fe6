// An in-memory screen of 80 x 25 cells with a scripted keyboard, so that the
// editor runs in tests exactly as on a terminal: keys in, cells out.
#pragma once

#include <array>
#include <deque>
#include <initializer_list>
#include <stdexcept>

#include "screen/screen.h"

namespace zefr {

struct ScreenCell {
  unsigned char ch = ' ';
  int foreground = 7;
  int background = 0;
};

// Thrown by TakeKey once the script is used up and the caller asks again, so a
// test of a loop that never ends on its own comes back instead of hanging.
struct KeysExhausted : std::runtime_error {
  KeysExhausted() : std::runtime_error("scripted keys exhausted") {}
};

class MemoryScreen : public Screen {
 public:
  MemoryScreen() { Clear(); }
  explicit MemoryScreen(std::initializer_list<KeyText> keys) : keys_(keys) { Clear(); }

  void PushKey(KeyText key) { keys_.push_back(std::move(key)); }
  // How many empty polls are answered with "no key" before KeysExhausted.
  void set_idle_polls(int polls) { idle_polls_ = polls; }
  // Ends the script like a signal instead: TerminalEnding(signal) in place of
  // KeysExhausted.
  void set_end_signal(int signal) { end_signal_ = signal; }

  void SetColor(int foreground, int background) override;
  void MoveCursor(int row, int column) override;
  void ShowCursor(bool visible) override { cursor_visible_ = visible; }
  void Write(std::string_view cp437) override;
  void Clear() override;
  std::optional<KeyText> TakeKey(std::chrono::milliseconds wait) override;
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }

  // Row 1..25, column 1..80.
  const ScreenCell& At(int row, int column) const { return cells_[row - 1][column - 1]; }
  // The characters of `width` cells from row, column on.
  std::string Text(int row, int column, int width) const;
  std::string Row(int row) const { return Text(row, 1, kScreenColumns); }

  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }
  std::size_t keys_left() const { return keys_.size(); }

 private:
  std::array<std::array<ScreenCell, kScreenColumns>, kScreenRows> cells_{};
  std::deque<KeyText> keys_;
  int idle_polls_ = 0;
  int end_signal_ = 0;
  int empty_polls_ = 0;
  int row_ = 1;
  int column_ = 1;
  bool cursor_visible_ = true;
  int foreground_ = 7;
  int background_ = 0;
  int suspends_ = 0;
  int resumes_ = 0;
};

}  // namespace zefr
