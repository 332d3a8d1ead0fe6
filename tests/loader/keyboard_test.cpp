/*
 * Tests how ConsoleKeyboard turns bytes into keys and how SignalGuard defers signals. Pipes supply
 * exact byte sequences, with the write end closed to mark the end of input, while pseudo-terminals
 * show the mode changes and their undoing. The signal tests run their bodies in a child process
 * through EXPECT_EXIT, because a correct result there is often death by the signal. One test joins
 * the two classes: a keyboard that was given a guard notices a signal while it looks for keys.
 */
#include "console/keyboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "console/signals.h"

namespace vornik {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The write end of a pipe whose read end a ConsoleKeyboard reads.
struct Pipe {
  // Both ends stay -1 if pipe() fails, and the destructor then closes nothing.
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    close_write();
    if (read_end >= 0) ::close(read_end);
  }
  // ASSERT_EQ needs a function returning void, and a failure leaves only this helper; the calling
  // test goes on with the failure recorded.
  void send(const std::string& bytes) const {
    ASSERT_EQ(::write(write_end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    // Marks the end as closed, so that the destructor does not close the same descriptor number a
    // second time.
    write_end = -1;
  }
};

// The loop tests whether a key is present, not its value, so a key of 0 does not stop it.
std::vector<std::uint16_t> drain(Keyboard& keys) {
  std::vector<std::uint16_t> taken;
  while (keys.peek()) taken.push_back(keys.take());
  return taken;
}

TEST(ConsoleKeyboard, PipedBytesAreKeysAndAtTheEndNoneWait) {
  struct Case {
    std::string bytes;
    std::vector<std::uint16_t> keys;
  };
  // An escape sequence counts as one key, 0, and its bytes must not leak out as keys: in
  // "\033[15~q" everything up to the '~' is consumed and 'q' comes next. Two Esc bytes are two Esc
  // keys, not a sequence. The last case needs an explicit length because its string starts with a
  // NUL, and 0xFF must arrive as 255.
  const Case cases[] = {
      {"", {}},
      {"\033", {kEsc}},
      {"ab\r", {'a', 'b', '\r'}},
      {"x\033", {'x', kEsc}},
      {"\033\033", {kEsc, kEsc}},
      {"\033[A\033", {0, kEsc}},  // cursor up is some other key
      {"\033[15~q", {0, 'q'}},    // F5
      {"\033OPz", {0, 'z'}},      // F1
      {"\033x", {0}},             // Alt+x
      {"\033[", {0}},             // broken off at the end of input
      {std::string("\0\xff", 2), {0, 0xFF}},
  };
  for (const Case& c : cases) {
    Pipe pipe;
    pipe.send(c.bytes);
    // With the write end closed, a trailing Esc meets the end of input, so nothing can follow it.
    pipe.close_write();
    ConsoleKeyboard keys(pipe.read_end);
    EXPECT_THAT(drain(keys), ElementsAreArray(c.keys)) << testing::PrintToString(c.bytes);
    EXPECT_EQ(keys.peek(), std::nullopt);
    // An empty keyboard gives 0 from take, the same value as an unnamed key; peek is what tells
    // the two apart.
    EXPECT_EQ(keys.take(), 0);
  }
}

TEST(ConsoleKeyboard, PeekLeavesTheKeyWaiting) {
  Pipe pipe;
  // Esc followed at once by 'q' is a single key, so one take must leave nothing waiting.
  pipe.send("\033q");
  ConsoleKeyboard keys(pipe.read_end);
  EXPECT_EQ(keys.peek(), std::optional<std::uint16_t>(0));
  EXPECT_EQ(keys.peek(), std::optional<std::uint16_t>(0));
  EXPECT_EQ(keys.take(), 0);
  EXPECT_EQ(keys.peek(), std::nullopt) << "the pipe is still open: nothing more waits";
  pipe.send("\033");
  EXPECT_EQ(keys.peek(), kEsc) << "a lone Esc, once nothing follows within the wait";
  EXPECT_EQ(keys.peek(), kEsc);
  // Had these bytes come along with the Esc, the three would be one cursor key. The peeks above
  // already settled the Esc, so they are two ordinary keys.
  pipe.send("[B");
  EXPECT_EQ(keys.take(), kEsc) << "decided once, it stays the Esc key";
  EXPECT_EQ(keys.take(), '[');
  EXPECT_EQ(keys.take(), 'B');
}

TEST(ConsoleKeyboard, ALoneEscWaitsForAFurtherByteOnlyBriefly) {
  Pipe pipe;
  pipe.send("\033");
  ConsoleKeyboard keys(pipe.read_end);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(keys.peek(), kEsc);
  // Checks just the lower bound, since a busy machine may take any amount longer.
  EXPECT_GE(std::chrono::steady_clock::now() - before, ConsoleKeyboard::kEscWait);
}

TEST(ConsoleKeyboard, SwitchesATerminalForItsLifetimeAndRestoresIt) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before;
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  // The terminal must start with line mode and echo on, or the checks that they are switched off
  // would prove nothing.
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  // Typed ahead in canonical mode, before the loader starts.
  ASSERT_EQ(::write(master, "k\033", 2), 2);
  {
    // The bytes above came without a newline, so line mode would hold them back. The switch must
    // release them and must not discard pending input.
    ConsoleKeyboard keys(slave);
    termios during;
    ASSERT_EQ(::tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(during.c_lflag & ISIG, 0u) << "Ctrl+C still interrupts";
    EXPECT_THAT(drain(keys), ElementsAre('k', kEsc));
  }
  termios after;
  // Read after the inner scope has ended, since the keyboard's destructor is what restores the
  // mode.
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  ::close(slave);
  ::close(master);
}

TEST(ConsoleKeyboard, TakesItsModeBackAfterAShellReset) {
  // After Ctrl+Z and fg the shell hands the terminal back in its own line mode
  // with echo; the Esc must still count as soon as it is typed.
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios shell;
  ASSERT_EQ(::tcgetattr(slave, &shell), 0);
  {
    ConsoleKeyboard keys(slave);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &shell), 0);
    // No key waits, yet this look must switch the mode back, so that the Esc written below arrives
    // without a newline.
    EXPECT_EQ(keys.peek(), std::nullopt);
    termios during;
    ASSERT_EQ(::tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    ASSERT_EQ(::write(master, "\033", 1), 1);
    EXPECT_EQ(keys.peek(), kEsc);
  }
  termios after;
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, shell.c_lflag);
  ::close(slave);
  ::close(master);
}

TEST(ConsoleKeyboard, AClosedDescriptorGivesNoKeys) {
  ConsoleKeyboard keys(-1);
  EXPECT_EQ(keys.peek(), std::nullopt);
}

TEST(SignalGuard, HoldsSignalsBackUntilCheckedThenEndsByThem) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          try {
            SignalGuard guard;
            ::raise(signal);
            std::fputs("held back\n", stderr);
            // Made after the guard, so unwinding destroys it first. Its line must therefore appear
            // on stderr before the guard's end lets the signal kill the process.
            struct CleanUp {
              ~CleanUp() { std::fputs("cleaned up\n", stderr); }
            } made_after_the_guard;
            guard.check();
            // Reached if check does not throw; the exit status then differs from death by the
            // signal.
            std::_Exit(2);
          } catch (const Interrupted&) {
            std::_Exit(3);  // not reached: the guard's end delivers the signal
          }
        },
        testing::KilledBySignal(signal), "held back\ncleaned up\n");
  }
}

TEST(SignalGuard, ASignalIgnoredWhenTheRunStartsStaysIgnored) {
  // As under nohup: the caller set SIGHUP to be ignored before the start.
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        {
          SignalGuard guard;
          ::raise(SIGHUP);
          try {
            // The ignored SIGHUP must neither throw here nor kill the process when the guard ends;
            // the child then exits with 0.
            guard.check();
          } catch (const Interrupted&) {
            std::_Exit(3);
          }
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(SignalGuard, AKeyboardLookTakesNoticeOfASignal) {
  EXPECT_EXIT(
      {
        SignalGuard guard;
        Pipe pipe;
        ConsoleKeyboard keys(pipe.read_end, &guard);
        keys.peek();
        ::raise(SIGTERM);
        try {
          keys.peek();
        } catch (const Interrupted& interrupted) {
          // The guard is still alive here, as it was made outside the try block, so end_by_signal
          // must end the process in spite of it.
          end_by_signal(interrupted.signal);
        }
        std::_Exit(2);
      },
      testing::KilledBySignal(SIGTERM), "");
}

TEST(SignalGuard, WithoutASignalCheckIsQuiet) {
  SignalGuard guard;
  EXPECT_NO_THROW(guard.check());
}

}  // namespace
}  // namespace vornik
