// A terminal switched to non-canonical mode without echo while the object lives, so that
// each key comes as it is typed (Esc at once, not after Enter), and given back as it was.
// Keys typed ahead stay in the input. Anything but a terminal is left alone.
#pragma once

#include <termios.h>

#include <optional>

namespace station {

class KeyMode {
 public:
  explicit KeyMode(int fd);
  ~KeyMode();
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

  // Switches again when the terminal is back in line mode: a shell that stopped and resumed
  // the program (Ctrl+Z, fg) gives it back in its own mode.
  void Keep();

 private:
  int fd_;
  std::optional<termios> saved_;
  std::optional<termios> keys_;
};

}  // namespace station
