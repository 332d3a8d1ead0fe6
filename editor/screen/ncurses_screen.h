// The real terminal through wide-character ncurses. The object owns the
// terminal session: it is set up by the constructor and given back in its
// original state by the destructor, and SIGHUP, SIGTERM and SIGINT are taken
// as events (TakeKey throws TerminalEnding) so that the editor unwinds
// through that destructor instead of dying with the terminal in raw mode.
#pragma once

#include <signal.h>

#include <array>
#include <chrono>
#include <optional>

#include "screen/cell_grid.h"
#include "screen/screen.h"

struct screen;  // ncurses' SCREEN

namespace zefr {

class NcursesScreen : public CellGridScreen {
 public:
  // Throws std::runtime_error when the terminal cannot be set up.
  NcursesScreen();
  ~NcursesScreen() override;
  NcursesScreen(const NcursesScreen&) = delete;
  NcursesScreen& operator=(const NcursesScreen&) = delete;

  std::optional<KeyText> TakeKeyWatching(std::chrono::milliseconds wait,
                                         std::span<pollfd> watched) override;
  void Suspend() override;
  void Resume() override;

 private:
  void Flush();
  std::optional<KeyText> AfterEsc();
  void DropMouseReport();
  void FollowTerminalSize();
  int ColorPair(int foreground, int background);
  void PaintCell(int row, int column, const ScreenCell& cell);

  // What the editor has written is in cells_, 80 x 25; the terminal shows it
  // from the top-left, as far as it reaches. What it shows so far:
  std::array<std::array<std::optional<ScreenCell>, kScreenColumns>, kScreenRows> painted_{};
  std::array<short, 256> pairs_{};  // colour pair of foreground * 16 + background, 0 = none yet
  short next_pair_ = 1;
  struct screen* session_ = nullptr;
  sigset_t old_mask_{};
  struct sigaction stop_action_ {};  // SIGTSTP's disposition before the hand-over
  int signal_fd_ = -1;
  bool too_small_ = false;
  bool suspended_ = false;
  std::optional<bool> cursor_shown_;
};

}  // namespace zefr
