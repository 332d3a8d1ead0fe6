// An in-memory screen of 80 x 25 cells with a scripted keyboard, so that the
// editor runs in tests exactly as on a terminal: keys in, cells out.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen/cell_grid.h"
#include "screen/screen.h"

namespace zefr {

// Thrown by TakeKey once the script is used up and the caller asks again, so a
// test of a loop that never ends on its own comes back instead of hanging.
struct KeysExhausted : std::runtime_error {
  KeysExhausted() : std::runtime_error("scripted keys exhausted") {}
};

class MemoryScreen : public CellGridScreen {
 public:
  MemoryScreen() = default;
  explicit MemoryScreen(std::initializer_list<KeyText> keys) : keys_(keys) {}

  void PushKey(KeyText key) { keys_.push_back(std::move(key)); }
  // How many empty polls are answered with "no key" before KeysExhausted.
  void set_idle_polls(int polls) { idle_polls_ = polls; }
  // While `busy` holds (a loader runs in the background), a pass without a
  // key waits a moment for the watched descriptors and is not counted as idle.
  void set_busy(std::function<bool()> busy) { busy_ = std::move(busy); }
  // Ends the script like a signal instead: TerminalEnding(signal) in place of
  // KeysExhausted.
  void set_end_signal(int signal) { end_signal_ = signal; }

  // A scripted key if one is left, else the descriptors that are ready now
  // (a ready one does not count as an empty poll).
  std::optional<KeyText> TakeKeyWatching(std::chrono::milliseconds wait,
                                         std::span<pollfd> watched) override;
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }

  // Row 1..25, column 1..80.
  const ScreenCell& At(int row, int column) const { return cells_.At(row, column); }
  // The characters of `width` cells from row, column on.
  std::string Text(int row, int column, int width) const;
  std::string Row(int row) const { return Text(row, 1, kScreenColumns); }

  int cursor_row() const { return cells_.cursor_row(); }
  int cursor_column() const { return cells_.cursor_column(); }
  bool cursor_visible() const { return cells_.cursor_visible(); }
  int foreground() const { return cells_.foreground(); }
  int background() const { return cells_.background(); }
  int suspends() const { return suspends_; }
  void ResetSuspends() { suspends_ = 0; }
  int resumes() const { return resumes_; }
  std::size_t keys_left() const { return keys_.size(); }

 private:
  std::deque<KeyText> keys_;
  int idle_polls_ = 0;
  int end_signal_ = 0;
  int empty_polls_ = 0;
  std::function<bool()> busy_;
  int busy_polls_ = 0;
  int suspends_ = 0;
  int resumes_ = 0;
};

// A screen whose keyboard will give `keys`, in order.
inline MemoryScreen Scripted(const std::vector<KeyText>& keys) {
  MemoryScreen screen;
  for (const KeyText& key : keys) screen.PushKey(key);
  return screen;
}

}  // namespace zefr
