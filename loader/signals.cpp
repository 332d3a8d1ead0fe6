#include "signals.h"

#include <cstdlib>

namespace vornik {
namespace {

constexpr int kHeld[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

SignalGuard::SignalGuard() {
  sigemptyset(&held_);
  for (int signal : kHeld) {
    // A signal that the caller has us ignore (nohup) stays ignored: a blocked
    // signal would be kept pending even so, and end the run.
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    sigaddset(&held_, signal);
  }
  sigprocmask(SIG_BLOCK, &held_, &saved_);
}

SignalGuard::~SignalGuard() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void SignalGuard::check() const {
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  for (int signal : kHeld) {
    if (sigismember(&held_, signal) == 1 && sigismember(&pending, signal) == 1) {
      throw Interrupted{signal};
    }
  }
}

void end_by_signal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace vornik
