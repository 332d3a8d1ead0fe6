/*
 * Waits in one poll call on a signal source and on the key input, and turns whichever has
 * something into a short text naming the reason.
 */
#include "stopper.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace portcheck {

Stopper::Stopper(int input_fd) : input_fd_(input_fd), mode_(input_fd) {}

std::optional<std::string> Stopper::wait(std::chrono::milliseconds wait) {
  // poll skips a negative descriptor, so an input that has ended cannot wake it again and the full
  // wait still passes.
  pollfd fds[2] = {{signals_.fd(), POLLIN, 0}, {input_open_ ? input_fd_ : -1, POLLIN, 0}};
  if (poll(fds, 2, static_cast<int>(wait.count())) <= 0) return std::nullopt;
  if (const int signal = (fds[0].revents & POLLIN) != 0 ? signals_.Taken() : 0; signal != 0) {
    switch (signal) {
      case SIGINT:
        return "Ctrl+C";
      case SIGTERM:
        return "SIGTERM";
      default:
        return "SIGHUP";
    }
  }
  if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
    char bytes[64];
    const ssize_t n = read(input_fd_, bytes, sizeof bytes);
    if (n <= 0 && !(n < 0 && errno == EINTR)) input_open_ = false;  // no more keys will come
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == 27) return "Esc";
    }
  }
  return std::nullopt;
}

}  // namespace portcheck
