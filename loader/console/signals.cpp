#include "console/signals.h"

#include <ucontext.h>

#include <cstdlib>

namespace vornik {
namespace {

constexpr std::array<int, 3> kHeld = {SIGINT, SIGTERM, SIGHUP};

// Leaves the signal pending, and blocked once the handler returns, for the
// run's next check; the system call it came in returns EINTR (no SA_RESTART).
void hold(int signal, siginfo_t*, void* context) {
  sigaddset(&static_cast<ucontext_t*>(context)->uc_sigmask, signal);
  raise(signal);  // blocked while the handler runs, so it stays pending
}

}  // namespace

SignalGuard::SignalGuard() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &saved_file_size_action_);
  sigemptyset(&held_);
  sigprocmask(SIG_SETMASK, nullptr, &saved_mask_);
  for (std::size_t i = 0; i < kHeld.size(); ++i) {
    sigaction(kHeld[i], nullptr, &saved_actions_[i]);
    // A signal that the caller has us ignore (nohup) stays ignored.
    if ((saved_actions_[i].sa_flags & SA_SIGINFO) == 0 && saved_actions_[i].sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_sigaction = hold;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(kHeld[i], &action, nullptr);
    sigaddset(&held_, kHeld[i]);
  }
}

SignalGuard::~SignalGuard() {
  sigprocmask(SIG_BLOCK, &held_, nullptr);
  for (std::size_t i = 0; i < kHeld.size(); ++i) {
    if (sigismember(&held_, kHeld[i]) == 1) sigaction(kHeld[i], &saved_actions_[i], nullptr);
  }
  sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
  sigaction(SIGXFSZ, &saved_file_size_action_, nullptr);
}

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
