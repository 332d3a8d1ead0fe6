/*
 * Puts the process's signal handlers and mask into a known state, runs a ChildRun over an
 * in-memory screen, and checks both what it changes and what it gives back. The fixture records
 * the earlier settings in SetUp and restores them in TearDown. The checks after a run rely on the
 * ChildRun having left its inner scope, since its end is what resumes the screen.
 */
#include "upload/child_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <utility>
#include <vector>

#include "memory_screen.h"

namespace zefr {
namespace {

void Handler(int) {}

// A null new action makes sigaction a query, so looking does not disturb the handler. Blocked
// reads the mask in the same way, with a null set.
void (*HandlerOf(int signal_number))(int) {
  struct sigaction now {};
  sigaction(signal_number, nullptr, &now);
  return now.sa_handler;
}

bool Blocked(int signal_number) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

// The editor's settings before a run: its own handlers, SIGCHLD ignored, SIGINT
// blocked and SIGTERM not.
class ChildRunSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int signal_number : {SIGINT, SIGQUIT}) Set(signal_number, Handler);
    Set(SIGCHLD, SIG_IGN);
    sigset_t change;
    sigemptyset(&change);
    sigaddset(&change, SIGINT);
    // Keeps the mask from before both changes; the second call passes null for the old mask so as
    // not to overwrite it.
    pthread_sigmask(SIG_BLOCK, &change, &mask_before_);
    sigemptyset(&change);
    sigaddset(&change, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &change, nullptr);
  }
  void TearDown() override {
    // Restores in recording order, which is right while a signal is Set once. After two Sets of
    // one signal, the later entry would bring back the first Set's handler.
    for (auto& [signal_number, action] : before_) sigaction(signal_number, &action, nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
  }
  void Set(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    struct sigaction old {};
    sigaction(signal_number, &action, &old);
    before_.emplace_back(signal_number, old);
  }
  void ExpectTheEditorsSettings() {
    EXPECT_EQ(HandlerOf(SIGINT), Handler);
    EXPECT_EQ(HandlerOf(SIGQUIT), Handler);
    EXPECT_EQ(HandlerOf(SIGCHLD), SIG_IGN);
    EXPECT_TRUE(Blocked(SIGINT));
    EXPECT_FALSE(Blocked(SIGTERM));
  }

  std::vector<std::pair<int, struct sigaction>> before_;
  sigset_t mask_before_{};
};

TEST_F(ChildRunSettings, ChangesThemForTheRunAndGivesThemBack) {
  MemoryScreen screen;
  {
    ChildRun run(screen);
    EXPECT_EQ(HandlerOf(SIGINT), SIG_IGN);
    EXPECT_EQ(HandlerOf(SIGQUIT), SIG_IGN);
    EXPECT_EQ(HandlerOf(SIGCHLD), SIG_DFL);
    EXPECT_FALSE(Blocked(SIGINT));
    for (int signal_number : {SIGTERM, SIGHUP, SIGCHLD}) EXPECT_TRUE(Blocked(signal_number));
    EXPECT_EQ(screen.suspends(), 1);
    EXPECT_EQ(screen.resumes(), 0);
    const ChildEnd end = run.Run("/bin/sh", {"sh", "-c", "echo said >&2; exit 3"});
    EXPECT_EQ(end.how, ChildEnd::How::kExited);
    EXPECT_EQ(end.code, 3);
    EXPECT_EQ(end.last_error_line, "said");
    EXPECT_EQ(end.ending_signal, 0);
  }
  EXPECT_EQ(screen.resumes(), 1);
  ExpectTheEditorsSettings();
}

TEST_F(ChildRunSettings, GivesThemBackWhenNothingWasRun) {
  MemoryScreen screen;
  { ChildRun run(screen); }
  EXPECT_EQ(screen.resumes(), 1);
  ExpectTheEditorsSettings();
}

}  // namespace
}  // namespace zefr
