/*
 * Blocks the chosen signals in the calling thread so that they stay pending for a signalfd, which
 * Taken reads without waiting. Threads started afterwards inherit the mask, so the object belongs
 * before them.
 */
#include "common/ending_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

namespace station {

EndingSignals::EndingSignals(Ignored ignored) {
  sigemptyset(&set_);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (ignored == Ignored::kKeepIgnored && sigaction(signal_number, nullptr, &action) == 0 &&
        action.sa_handler == SIG_IGN) {
      continue;
    }
    sigaddset(&set_, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &set_, &old_mask_);
  fd_.Reset(::signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC));
}

EndingSignals::~EndingSignals() {
  // A signal still pending is delivered once the old mask is back.
  fd_.Reset();
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

int EndingSignals::Taken() const {
  signalfd_siginfo info{};
  if (fd_.valid() && ::read(fd_.get(), &info, sizeof info) == sizeof info) {
    return static_cast<int>(info.ssi_signo);
  }
  return 0;
}

void EndingSignals::EndBy(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  ::raise(signal_number);
  // Reached only if the signal did not end the process: SIGINT gives 128 + 2 = 130.
  std::_Exit(128 + signal_number);
}

}  // namespace station
