// The one line between the editor and the terminal: a text screen of 80 x 25
// cells in the sixteen PC text colours, showing code page 437, and a keyboard
// that delivers key texts.
#pragma once

#include <poll.h>

#include <chrono>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zefr {

// A key as the editor compares it: one character for an ordinary key, or the
// character 0 followed by the scan code for an extended key ("\0;" is F1).
using KeyText = std::string;

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// Thrown by TakeKey when the program is told to end (SIGHUP, SIGTERM, SIGINT)
// or the terminal has gone away (reported as SIGHUP), and by the upload when
// that happens while the loader runs, so that every caller, however deep,
// unwinds to the top, where the pages are saved.
struct TerminalEnding : std::runtime_error {
  explicit TerminalEnding(int signal_number)
      : std::runtime_error("terminal ending"), signal(signal_number) {}
  int signal;
};

class Screen {
 public:
  virtual ~Screen() = default;

  // Colours are the PC text colours 0 (black) to 15 (white).
  virtual void SetColor(int foreground, int background) = 0;
  // Rows 1 to 25, columns 1 to 80.
  virtual void MoveCursor(int row, int column) = 0;
  virtual void ShowCursor(bool visible) = 0;
  // Writes code page 437 bytes at the cursor in the current colour; the
  // cursor moves on behind the text.
  virtual void Write(std::string_view cp437) = 0;
  // Fills the whole screen with blanks in the current colour; cursor to 1, 1.
  virtual void Clear() = 0;
  // Shows what was written, then waits up to `wait` for a key.
  std::optional<KeyText> TakeKey(std::chrono::milliseconds wait) {
    return TakeKeyWatching(wait, {});
  }
  // The same, but the wait also ends when one of `watched` is ready, as poll
  // has it: their revents say which. Nothing when no key came.
  virtual std::optional<KeyText> TakeKeyWatching(std::chrono::milliseconds wait,
                                                 std::span<pollfd> watched) = 0;
  // Hands the terminal to a child program in its normal mode, cleared, and
  // takes it back. While it is handed over, a stop from the terminal (Ctrl+Z)
  // stops the editor with the child, and the editor's screen does not come
  // back over the child before Resume.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
};

}  // namespace zefr
