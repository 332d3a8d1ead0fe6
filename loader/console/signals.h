// SIGINT, SIGTERM and SIGHUP held back during a run, so that they end it only
// where the run looks for them: with the bus idle and no file half-written.
// One that the run was started with ignored stays ignored. SIGXFSZ is
// ignored during the run: a file that would grow past the size limit fails to
// be written and is reported, and the file before it is kept.
#pragma once

#include <signal.h>

#include <array>

namespace vornik {

// Thrown where a held-back signal is found; the objects that own the port and
// the terminal put them right while the exception passes.
struct Interrupted {
  int signal;
};

class SignalGuard {
 public:
  // From here on a signal that arrives is kept pending and blocked until the
  // guard ends; a system call that it finds waiting (a named pipe that nobody
  // writes, a port that another program holds) fails with EINTR instead of
  // waiting on, so that the run reaches its next check.
  SignalGuard();
  // Restores the signal actions and mask. A signal still pending then takes
  // its usual action at once: made first and destroyed last, the guard lets
  // every other object of the run clean up before the process ends by that
  // signal.
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // Throws Interrupted when one of the three signals is pending.
  void check() const;

 private:
  sigset_t held_;
  sigset_t saved_mask_;
  std::array<struct sigaction, 3> saved_actions_{};
  struct sigaction saved_file_size_action_ {};
};

// Ends the process by `signal` with its default action.
[[noreturn]] void end_by_signal(int signal);

}  // namespace vornik
