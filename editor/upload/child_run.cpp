/*
 * Runs a child program while the editor waits, and supplies the spawn settings and signal guards
 * that such a run needs. ChildRun opens a signal descriptor and an error pipe and suspends the
 * screen; Run then starts the child and loops over waitpid and poll until it ends, and the
 * destructor resumes the screen. The child's error output is copied to the editor's own standard
 * error and also fed to LastLine, whose last non-blank line goes into the returned ChildEnd. The
 * two Scoped classes restore on destruction the signal state they found.
 */
#include "upload/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

extern char** environ;

namespace zefr {

// A line may arrive split over several calls, since current_ lives on between them: "ab\nc"
// followed by "d\n" leaves "cd" as the last line. Beyond kLongestKeptLine the rest of a line is
// dropped, up to its line feed.
void LastLine::Feed(std::string_view bytes) {
  for (char ch : bytes) {
    if (ch == '\n') {
      Finish();
    } else if (ch != '\r' && current_.size() < kLongestKeptLine) {
      current_ += ch;
    }
  }
}

// Closes the current line first, so a last message without a line feed still counts.
std::string LastLine::Take() {
  Finish();
  return last_;
}

void LastLine::Finish() {
  // A blank line leaves the earlier message standing.
  if (current_.find_first_not_of(" \t") != std::string::npos) last_ = current_;
  current_.clear();
}

namespace {

// Copies what is waiting on `from` to standard error; false at its end.
bool PassOnErrors(int from, LastLine& kept) {
  char buffer[4096];
  const ssize_t n = ::read(from, buffer, sizeof buffer);
  // An interrupted read counts as "still open"; any other error, EAGAIN included, reads as the
  // end, which is what stops the final drain in Run.
  if (n < 0) return errno == EINTR;
  if (n == 0) return false;
  for (ssize_t done = 0; done < n;) {
    const ssize_t out = ::write(STDERR_FILENO, buffer + done, static_cast<std::size_t>(n - done));
    if (out < 0 && errno == EINTR) continue;
    if (out <= 0) break;  // a closed standard error loses the copy, not the line
    done += out;
  }
  kept.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  return true;
}

sigset_t SignalSet(std::initializer_list<int> signal_numbers) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : signal_numbers) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

SpawnSettings::SpawnSettings(std::initializer_list<int> defaults, const ChildStreams& streams,
                             InheritedFd inherited, bool own_process_group) {
  posix_spawnattr_init(&attributes_);
  const sigset_t at_default = SignalSet(defaults);
  const sigset_t none = SignalSet({});
  posix_spawnattr_setsigdefault(&attributes_, &at_default);
  // A blocked signal stays blocked across exec, so the mask is emptied explicitly.
  posix_spawnattr_setsigmask(&attributes_, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (own_process_group) {
    // Group 0 means a new group numbered after the child's own pid.
    posix_spawnattr_setpgroup(&attributes_, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes_, flags);
  posix_spawn_file_actions_init(&actions_);
  if (streams.input_null) {
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // Output must precede errors: when output is descriptor 2, it has to be copied before the next
  // action puts the pipe there. A negative number leaves the stream as inherited.
  if (streams.output >= 0)
    posix_spawn_file_actions_adddup2(&actions_, streams.output, STDOUT_FILENO);
  if (streams.errors >= 0)
    posix_spawn_file_actions_adddup2(&actions_, streams.errors, STDERR_FILENO);
  // Last, after the standard streams, which never take its number.
  if (inherited.fd >= 0) posix_spawn_file_actions_adddup2(&actions_, inherited.fd, inherited.as);
}

SpawnSettings::~SpawnSettings() {
  posix_spawn_file_actions_destroy(&actions_);
  posix_spawnattr_destroy(&attributes_);
}

ScopedSignalAction::ScopedSignalAction(int signal_number, void (*handler)(int))
    : signal_(signal_number) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_, &action, &old_);
}

ScopedSignalAction::~ScopedSignalAction() { sigaction(signal_, &old_, nullptr); }

ScopedSignalMask::ScopedSignalMask(std::initializer_list<int> blocked,
                                   std::initializer_list<int> unblocked) {
  pthread_sigmask(SIG_SETMASK, nullptr, &old_);
  sigset_t mask = old_;
  for (int signal_number : blocked) sigaddset(&mask, signal_number);
  // Runs second, so a signal named in both lists ends up unblocked.
  for (int signal_number : unblocked) sigdelset(&mask, signal_number);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

ScopedSignalMask::~ScopedSignalMask() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

ChildRun::ChildRun(Screen& screen) : screen_(screen) {
  const sigset_t waited = SignalSet({SIGCHLD, SIGTERM, SIGHUP});
  // The descriptor delivers these three only while they are blocked.
  signals_.Reset(::signalfd(-1, &waited, SFD_NONBLOCK | SFD_CLOEXEC));
  int errors[2] = {-1, -1};
  // With both ends at -1 the run goes on without a pipe, and no error line is kept.
  if (::pipe2(errors, O_CLOEXEC) != 0) errors[0] = errors[1] = -1;
  errors_read_.Reset(errors[0]);
  errors_write_.Reset(errors[1]);
  screen_.Suspend();
}

// Taken back first, so that a signal from then on finds the editor's own
// handling in place.
ChildRun::~ChildRun() { screen_.Resume(); }

// Good for one run per object, as the pipe ends are used up here.
ChildEnd ChildRun::Run(const std::filesystem::path& program, const std::vector<std::string>& argv,
                       ChildTerminal terminal, InheritedFd inherited) {
  // Without a terminal its standard input is /dev/null and its standard output
  // goes where the editor's standard error goes (the log).
  const bool own_terminal = terminal == ChildTerminal::kShared;
  const SpawnSettings settings(
      {SIGINT, SIGQUIT, SIGCHLD, SIGTERM, SIGHUP, SIGPIPE},
      {!own_terminal, own_terminal ? -1 : STDERR_FILENO, errors_write_.get()}, inherited);
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t child = 0;
  const int started = posix_spawn(&child, program.c_str(), settings.actions(),
                                  settings.attributes(), pointers.data(), environ);
  // While the editor held a write end, the pipe would never report its end.
  errors_write_.Reset();
  if (started != 0) return {ChildEnd::How::kNotStarted, started, "", 0};

  ChildEnd end;
  LastLine last_error_line;
  const int signals = signals_.get();
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) {
      // Exit status 3 gives kExited with 3; death by SIGTERM gives kSignalled with 15.
      end.how = WIFSIGNALED(status) ? ChildEnd::How::kSignalled : ChildEnd::How::kExited;
      end.code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
      break;
    }
    if (ended < 0 && errno != EINTR) {
      end.code = -1;  // its end cannot be known
      break;
    }
    // poll skips negative descriptors, so a closed pipe no longer wakes the loop.
    pollfd watched[2] = {{errors_read_.get(), POLLIN, 0}, {signals, POLLIN, 0}};
    // Without a signal descriptor the end is looked for every tenth of a second.
    if (::poll(watched, 2, signals < 0 ? 100 : -1) < 0) {
      if (errno != EINTR) ::usleep(100'000);  // not to spin should poll itself fail
      continue;
    }
    if (watched[0].revents != 0 && !PassOnErrors(errors_read_.get(), last_error_line)) {
      errors_read_.Reset();
    }
    if (watched[1].revents & POLLIN) {
      signalfd_siginfo info{};
      while (::read(signals, &info, sizeof info) == sizeof info) {
        const int taken = static_cast<int>(info.ssi_signo);
        if (taken == SIGTERM || taken == SIGHUP) {
          // The first signal is kept, though each is passed on: SIGHUP then SIGTERM records
          // SIGHUP.
          if (end.ending_signal == 0) end.ending_signal = taken;
          ::kill(child, taken);
        }
      }
    }
  }
  // What is left in the pipe; a process the child started may hold it open.
  if (errors_read_.get() >= 0) {
    ::fcntl(errors_read_.get(), F_SETFL, O_NONBLOCK);
    while (PassOnErrors(errors_read_.get(), last_error_line)) {
    }
    errors_read_.Reset();
  }
  end.last_error_line = last_error_line.Take();
  return end;
}

}  // namespace zefr
