// SIGINT, SIGTERM and SIGHUP held back during a run, so that they end it only
// where the run looks for them: with the bus idle and no file half-written.
// One that the run was started with ignored stays ignored.
#pragma once

#include <signal.h>

namespace vornik {

// Thrown where a held-back signal is found; the objects that own the port and
// the terminal put them right while the exception passes.
struct Interrupted {
  int signal;
};

class SignalGuard {
 public:
  SignalGuard();
  // Restores the signal mask. A signal still pending then takes its usual
  // action at once: made first and destroyed last, the guard lets every other
  // object of the run clean up before the process ends by that signal.
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // Throws Interrupted when one of the three signals is pending.
  void check() const;

 private:
  sigset_t held_;
  sigset_t saved_;
};

// Ends the process by `signal` with its default action.
[[noreturn]] void end_by_signal(int signal);

}  // namespace vornik
