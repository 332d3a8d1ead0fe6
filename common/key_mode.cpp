/*
 * Saves the terminal's settings, applies a changed copy and restores the saved ones at the end.
 * For anything but a terminal both optionals stay empty, which turns the other methods into
 * no-ops.
 */
#include "common/key_mode.h"

#include <unistd.h>

namespace station {

KeyMode::KeyMode(int fd) : fd_(fd) {
  termios mode;
  if (::isatty(fd_) && ::tcgetattr(fd_, &mode) == 0) {
    saved_ = mode;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // TCSANOW: keys typed ahead stay in the input.
    ::tcsetattr(fd_, TCSANOW, &mode);
    keys_ = mode;
  }
}

KeyMode::~KeyMode() {
  if (saved_) ::tcsetattr(fd_, TCSANOW, &*saved_);
}

void KeyMode::Keep() {
  termios now;
  // Either flag being back means another program reset the mode.
  if (keys_ && ::tcgetattr(fd_, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) != 0) {
    ::tcsetattr(fd_, TCSANOW, &*keys_);
  }
}

}  // namespace station
