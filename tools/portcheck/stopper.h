// What ends a watch of the port before its time: Esc on standard input, or
// SIGINT (Ctrl+C), SIGTERM or SIGHUP. The signals are taken through a signalfd
// while the object lives; one that the caller ignores stays ignored. A terminal
// on standard input is put into non-canonical mode without echo meanwhile.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/ending_signals.h"
#include "common/key_mode.h"

namespace portcheck {

class Stopper {
 public:
  explicit Stopper(int input_fd);
  Stopper(const Stopper&) = delete;
  Stopper& operator=(const Stopper&) = delete;

  // Waits up to `wait` for Esc or a signal: what came ("Esc", "Ctrl+C",
  // "SIGTERM", "SIGHUP"), or nothing.
  std::optional<std::string> wait(std::chrono::milliseconds wait);

 private:
  station::EndingSignals signals_;
  int input_fd_;
  bool input_open_ = true;
  station::KeyMode mode_;
};

}  // namespace portcheck
