#include "upload.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "pickers.h"
#include "store.h"
#include "tables.h"

extern char** environ;

namespace zefr {
namespace {

constexpr std::string_view kHeader = "ZEFR 1.0 ----CT";

// The loader reads the file in text mode: CR is dropped, LF ends a line and
// Ctrl-Z ends the file, so none of them may stand inside a line.
bool BreaksTheRead(char ch) { return ch == '\r' || ch == '\n' || ch == '\x1a'; }

void AddLine(std::string& text, std::string_view line) {
  for (char ch : line) text += BreaksTheRead(ch) ? ' ' : ch;
  text += "\r\n";
}

// Code as 8 binary digits, most significant first.
std::string AfBits(unsigned char code) {
  std::string bits;
  int remaining = code;
  for (int weight = 128; weight >= 1; weight /= 2) {
    if (weight > remaining) {
      bits += '0';
    } else {
      bits += '1';
      remaining -= weight;
    }
  }
  return bits;
}

// A character without a table entry (only from a store file changed by hand)
// is written as zeros, so every line keeps the width the loader counts on.
std::string PiBits(const Field<4>& pi) {
  std::string bits;
  for (unsigned char digit : pi.bytes) {
    std::string_view four = HexDigitBits(digit);
    bits += four.empty() ? std::string_view("0000") : four;
  }
  return bits;
}

std::string_view PtyCode(const Field<1>& pty) {
  const PtyEntry* entry = FindPty(pty[0]);
  return entry ? entry->code : std::string_view("00000");
}

// The port address as 16 binary digits, most significant first.
std::string PortBits(unsigned address) {
  std::string bits;
  for (int bit = 15; bit >= 0; --bit) bits += (address >> bit) & 1 ? '1' : '0';
  return bits;
}

}  // namespace

std::string ConfigurationText(const StationPage& page, char ct_mode_digit,
                              const UploadSettings& settings) {
  std::string text;
  AddLine(text, std::string(kHeader) + ct_mode_digit);
  AddLine(text, std::to_string(settings.printer));
  AddLine(text, PortBits(settings.port_address));
  AddLine(text, page.TA == "1" ? page.PS1.view() : page.PS0.view());
  AddLine(text, page.RT.view());
  AddLine(text, PiBits(page.PI));
  AddLine(text, PtyCode(page.PTY));
  AddLine(text, page.MS == "Music " ? "1" : "0");
  AddLine(text, page.TP.view());
  AddLine(text, page.TA.view());
  AddLine(text, std::string(1, settings.ab_flag_digit));
  AddLine(text, page.DI == "Stereo" ? "0001" : "0000");
  const int n = AfCount(page.AF);
  AddLine(text, std::string(1, static_cast<char>('0' + n)));
  for (int slot = 0; slot < n; ++slot) AddLine(text, AfBits(page.AF[slot]));
  return text;
}

FileStepError WriteConfigurationFile(const StationPage& page, char ct_mode_digit,
                                     const UploadSettings& settings) {
  const std::string text = ConfigurationText(page, ct_mode_digit, settings);
  const std::string temporary =
      std::string(kConfigurationFile) + "." + std::to_string(::getpid()) + ".new";
  // A file of this name is left only by an earlier process of the same number.
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return {"create", errno};
  FileStepError error;
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = {"write", n < 0 ? errno : ENOSPC};
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a full disk only when the data go out.
  if (!error && ::fsync(fd) != 0 && errno != EINVAL) error = {"write", errno};
  if (::close(fd) != 0 && !error) error = {"close", errno};
  if (!error && ::rename(temporary.c_str(), kConfigurationFile) != 0) error = {"rename", errno};
  if (error) ::unlink(temporary.c_str());
  return error;
}

std::filesystem::path LoaderPath() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without it there is no loader: a bare "vornik" would be looked up in the
  // current directory.
  if (error || !self.is_absolute()) return {};
  return self.parent_path() / "vornik";
}

namespace {

constexpr std::size_t kLongestKeptLine = 1024;

// The last line of a byte stream that holds more than blanks.
class LastLine {
 public:
  void Feed(std::string_view bytes) {
    for (char ch : bytes) {
      if (ch == '\n') {
        Finish();
      } else if (ch != '\r' && current_.size() < kLongestKeptLine) {
        current_ += ch;
      }
    }
  }
  std::string Take() {
    Finish();
    return last_;
  }

 private:
  void Finish() {
    if (current_.find_first_not_of(" \t") != std::string::npos) last_ = current_;
    current_.clear();
  }
  std::string current_;
  std::string last_;
};

// Copies what is waiting on `from` to standard error; false at its end.
bool PassOnErrors(int from, LastLine& kept) {
  char buffer[4096];
  const ssize_t n = ::read(from, buffer, sizeof buffer);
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

}  // namespace

LoaderRun RunLoader(Screen& screen, const std::filesystem::path& program,
                    const UploadSettings& settings) {
  // Like a command interpreter: Ctrl+C and Ctrl+\ on the terminal reach the
  // loader, not the editor that waits for it.
  struct sigaction ignore {};
  struct sigaction old_int {};
  struct sigaction old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  // Ctrl+Z stops the editor together with the loader; ncurses' own handler
  // would bring the full screen back over the loader when they go on.
  struct sigaction old_tstp {};
  sigaction(SIGTSTP, nullptr, &old_tstp);
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  if (old_tstp.sa_handler != SIG_IGN) sigaction(SIGTSTP, &by_default, nullptr);
  // The end of the loader is seen by its SIGCHLD. An editor started with
  // SIGCHLD ignored (or with SA_NOCLDWAIT) would have the loader reaped unseen
  // and wait for ever.
  struct sigaction old_chld {};
  sigaction(SIGCHLD, &by_default, &old_chld);
  // SIGTERM and SIGHUP for the editor are taken while the loader runs, passed
  // on to it, and end the editor once the loader has ended, so that no loader
  // is left on a terminal that the shell has taken back.
  sigset_t waited, entry_mask;
  sigemptyset(&waited);
  for (int signal_number : {SIGCHLD, SIGTERM, SIGHUP}) sigaddset(&waited, signal_number);
  pthread_sigmask(SIG_SETMASK, nullptr, &entry_mask);
  sigset_t while_waiting = entry_mask;
  for (int signal_number : {SIGCHLD, SIGTERM, SIGHUP}) sigaddset(&while_waiting, signal_number);
  for (int signal_number : {SIGINT, SIGQUIT}) sigdelset(&while_waiting, signal_number);
  pthread_sigmask(SIG_SETMASK, &while_waiting, nullptr);
  const int signals = ::signalfd(-1, &waited, SFD_NONBLOCK | SFD_CLOEXEC);
  int errors[2] = {-1, -1};
  if (::pipe2(errors, O_CLOEXEC) != 0) errors[0] = errors[1] = -1;
  screen.Suspend();

  // The loader starts with the signals it relies on at their defaults and
  // none blocked, whatever the editor was started with.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int signal_number : {SIGINT, SIGQUIT, SIGCHLD, SIGTERM, SIGHUP, SIGPIPE}) {
    sigaddset(&defaults, signal_number);
  }
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (settings.without_terminal) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Straight to the log, not through the pipe: the last line kept is the
    // loader's last message, not its buffered progress text.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  }
  if (errors[1] >= 0) posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);

  const std::string path = program.string();
  std::vector<std::string> arguments{"vornik"};
  arguments.insert(arguments.end(), settings.loader_options.begin(), settings.loader_options.end());
  arguments.emplace_back(kConfigurationFile);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  LoaderRun run;
  LastLine last_error_line;
  int ending = 0;
  const int started =
      path.empty() ? -1
                   : posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
  if (errors[1] >= 0) ::close(errors[1]);
  int from_loader = errors[0];
  if (path.empty()) {
    run.end = LoaderRun::End::kNoPath;
  } else if (started != 0) {
    run = {LoaderRun::End::kNotStarted, started, ""};
  } else {
    for (;;) {
      int status = 0;
      const pid_t ended = ::waitpid(child, &status, WNOHANG);
      if (ended == child) {
        run.end = WIFSIGNALED(status) ? LoaderRun::End::kSignalled : LoaderRun::End::kExited;
        run.code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
        break;
      }
      if (ended < 0 && errno != EINTR) {
        run = {LoaderRun::End::kExited, -1, ""};  // its end cannot be known
        break;
      }
      pollfd watched[2] = {{from_loader, POLLIN, 0}, {signals, POLLIN, 0}};
      // Without a signal descriptor the end is looked for every tenth of a second.
      if (::poll(watched, 2, signals < 0 ? 100 : -1) < 0) {
        if (errno != EINTR) ::usleep(100'000);  // not to spin should poll itself fail
        continue;
      }
      if (watched[0].revents != 0 && !PassOnErrors(from_loader, last_error_line)) {
        ::close(from_loader);
        from_loader = -1;
      }
      if (watched[1].revents & POLLIN) {
        signalfd_siginfo info{};
        while (::read(signals, &info, sizeof info) == sizeof info) {
          const int taken = static_cast<int>(info.ssi_signo);
          if (taken == SIGTERM || taken == SIGHUP) {
            if (ending == 0) ending = taken;
            ::kill(child, taken);
          }
        }
      }
    }
  }
  // What is left in the pipe; a process the loader started may hold it open.
  if (from_loader >= 0) {
    ::fcntl(from_loader, F_SETFL, O_NONBLOCK);
    while (PassOnErrors(from_loader, last_error_line)) {
    }
    ::close(from_loader);
  }
  run.last_error_line = last_error_line.Take();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (signals >= 0) ::close(signals);

  // Taken back first, so that a signal from now on finds the editor's own
  // handling in place.
  screen.Resume();
  pthread_sigmask(SIG_SETMASK, &entry_mask, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  sigaction(SIGTSTP, &old_tstp, nullptr);
  sigaction(SIGCHLD, &old_chld, nullptr);
  if (ending != 0) throw TerminalEnding(ending);
  return run;
}

bool UploadOutcome::succeeded() const {
  return pages_saved && !configuration && loader.end == LoaderRun::End::kExited && loader.code == 0;
}

namespace {

std::string Reason(int error) { return std::strerror(error); }

std::string LoaderFailure(const UploadOutcome& outcome) {
  const LoaderRun& run = outcome.loader;
  // The loader's own name before its message is no news to the operator.
  std::string_view message = run.last_error_line;
  if (message.starts_with("vornik: ")) message.remove_prefix(8);
  const std::string said = message.empty() ? "" : ": " + std::string(message);
  switch (run.end) {
    case LoaderRun::End::kNoPath:
      return "Not uploaded: no loader found (/proc/self/exe cannot be read)";
    case LoaderRun::End::kNotStarted:
      if (run.code == ENOENT) return "Not uploaded: no loader at " + outcome.loader_path.string();
      return "Not uploaded: cannot start " + outcome.loader_path.string() + ": " + Reason(run.code);
    case LoaderRun::End::kSignalled:
      return "Upload failed: the loader was ended by signal " + std::to_string(run.code) + " (" +
             strsignal(run.code) + ")" + said;
    case LoaderRun::End::kExited:
      if (run.code == 0) return "";
      if (run.code < 0) return "Upload failed: the end of the loader could not be seen" + said;
      if (!said.empty()) return "Upload failed" + said;
      return "Upload failed: the loader ended with status " + std::to_string(run.code);
  }
  return "";
}

}  // namespace

std::string OutcomeLine(const UploadOutcome& outcome) {
  std::string line;
  if (outcome.configuration) {
    line = std::string("Not uploaded: cannot write ") + kConfigurationFile + " (" +
           outcome.configuration.step + ": " + Reason(outcome.configuration.reason) + ")";
  } else {
    line = LoaderFailure(outcome);
  }
  if (!outcome.pages_saved) {
    line = line.empty()
               ? std::string("Uploaded, but the pages could not be saved in ") + kStoreFileName +
                     (outcome.save_failure.empty() ? "" : ": " + outcome.save_failure)
               : line + "; pages not saved";
  }
  // One line on the screen, whatever the loader wrote.
  for (char& ch : line) {
    if (static_cast<unsigned char>(ch) < ' ') ch = ' ';
  }
  return line;
}

UploadOutcome UploadCurrentPage(Screen& screen, const PageSet& pages, char ct_mode_digit) {
  return UploadCurrentPage(screen, pages, ct_mode_digit, LoaderPath());
}

UploadOutcome UploadCurrentPage(Screen& screen, const PageSet& pages, char ct_mode_digit,
                                const std::filesystem::path& loader,
                                const UploadSettings& settings) {
  UploadOutcome outcome;
  outcome.loader_path = loader;
  screen.SetColor(7, 0);
  screen.Clear();
  const SaveResult save = SavePages(pages);
  outcome.pages_saved = save.saved;
  outcome.save_failure = save.reason;
  outcome.configuration = WriteConfigurationFile(pages.Current(), ct_mode_digit, settings);
  // A missing or stale file would put the wrong page on air.
  if (!outcome.configuration) outcome.loader = RunLoader(screen, loader, settings);
  screen.Clear();
  return outcome;
}

}  // namespace zefr
