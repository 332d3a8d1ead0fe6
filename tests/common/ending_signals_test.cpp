/*
 * Raises real signals in the test process to check that EndingSignals holds them back and gives
 * them through Taken, and that its end unblocks them. The hangup is ignored before each object is
 * made, since its state at that moment decides the outcome.
 */
#include "common/ending_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace station {
namespace {

// SIGHUP ignored, as under nohup, for the length of a test.
class IgnoredHangup {
 public:
  IgnoredHangup() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &before_);
  }
  ~IgnoredHangup() { sigaction(SIGHUP, &before_, nullptr); }

 private:
  struct sigaction before_ {};
};

bool Blocked(int signal_number) {
  sigset_t mask;
  // A null new set changes nothing: this only reads the thread's mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

TEST(EndingSignals, ComeOnTheDescriptorAndOneStartedIgnoredStaysIgnored) {
  const IgnoredHangup nohup;
  {
    const EndingSignals signals;
    ASSERT_GE(signals.fd(), 0);
    EXPECT_EQ(signals.Taken(), 0);
    raise(SIGHUP);  // ignored: nothing comes
    EXPECT_EQ(signals.Taken(), 0);
    // Were SIGTERM not blocked by now, its default action would end the test program.
    raise(SIGTERM);
    EXPECT_EQ(signals.Taken(), SIGTERM);
    EXPECT_TRUE(Blocked(SIGINT));
    EXPECT_FALSE(Blocked(SIGHUP));
  }
  EXPECT_FALSE(Blocked(SIGTERM));
  EXPECT_FALSE(Blocked(SIGINT));
}

TEST(EndingSignals, TakeAlsoOnesStartedIgnoredWhenAskedTo) {
  const IgnoredHangup nohup;
  {
    const EndingSignals signals(EndingSignals::Ignored::kTake);
    raise(SIGHUP);
    EXPECT_EQ(signals.Taken(), SIGHUP);
  }
  EXPECT_FALSE(Blocked(SIGHUP));
}

}  // namespace
}  // namespace station
