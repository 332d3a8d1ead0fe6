// A program run in the foreground of the editor's terminal, the way a command
// interpreter runs one. Each signal setting, the signal mask and the terminal
// that a run changes is given back as it was when the run object goes.
#pragma once

#include <signal.h>
#include <spawn.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_descriptor.h"
#include "screen/screen.h"

namespace zefr {

// One signal's disposition, set for the life of the object.
class ScopedSignalAction {
 public:
  ScopedSignalAction(int signal_number, void (*handler)(int));
  ~ScopedSignalAction();
  ScopedSignalAction(const ScopedSignalAction&) = delete;
  ScopedSignalAction& operator=(const ScopedSignalAction&) = delete;

 private:
  int signal_;
  struct sigaction old_ {};
};

// The thread's signal mask with `blocked` added and `unblocked` taken out,
// for the life of the object.
class ScopedSignalMask {
 public:
  ScopedSignalMask(std::initializer_list<int> blocked, std::initializer_list<int> unblocked);
  ~ScopedSignalMask();
  ScopedSignalMask(const ScopedSignalMask&) = delete;
  ScopedSignalMask& operator=(const ScopedSignalMask&) = delete;

 private:
  sigset_t old_{};
};

using station::FileDescriptor;

// The last line of a byte stream that holds more than blanks, at most
// kLongestKeptLine bytes of it.
class LastLine {
 public:
  static constexpr std::size_t kLongestKeptLine = 1024;
  void Feed(std::string_view bytes);
  std::string Take();

 private:
  void Finish();
  std::string current_;
  std::string last_;
};

// How a child run ended.
struct ChildEnd {
  enum class How {
    kExited,      // `code` is the exit status; -1 when the end could not be seen
    kSignalled,   // `code` is the signal that ended it
    kNotStarted,  // `code` is the errno of the failed start
  };
  How how = How::kExited;
  int code = 0;
  // The last line that the child wrote on standard error, without its line end.
  std::string last_error_line;
  // SIGTERM or SIGHUP that came for the editor while the child ran (and was
  // passed on to it); 0 for none.
  int ending_signal = 0;
};

// From construction on: Ctrl+C and Ctrl+\ reach the child, not the editor that
// waits for it; SIGCHLD is at its default so that the end of the child is seen
// whatever the editor was started with; SIGTERM and SIGHUP for the editor wait
// to be passed on to the child; and the terminal is handed over (cleared). The
// destructor takes the terminal back first, then gives back the signal mask
// and the dispositions.
// Whether the child shares the editor's terminal, or runs without one (the
// headless editor: no keys, its console text goes to the log).
enum class ChildTerminal { kShared, kNone };

// A descriptor of the editor's that the child gets open as number `as`: the
// only one it inherits besides its standard streams, all others being
// close-on-exec. `fd` at -1: none. `fd` is above 2.
struct InheritedFd {
  int fd = -1;
  int as = -1;
};

// Where a child's standard streams go; -1 leaves a stream the editor's own.
// `input_null` gives it /dev/null for input.
struct ChildStreams {
  bool input_null = false;
  int output = -1;
  int errors = -1;
};

// How a child starts: the signals `defaults` at their default actions and none
// blocked, whatever the editor was started with; its standard streams as
// `streams` says, then `inherited`; with `own_process_group` in a process group
// of its own, out of reach of the terminal's keys.
class SpawnSettings {
 public:
  SpawnSettings(std::initializer_list<int> defaults, const ChildStreams& streams,
                InheritedFd inherited, bool own_process_group = false);
  ~SpawnSettings();
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

class ChildRun {
 public:
  explicit ChildRun(Screen& screen);
  ~ChildRun();
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  // Starts `program` with `argv` (its name first) and waits for it to end.
  // What it writes on standard error is passed on to the editor's standard
  // error as it comes, and its last line kept.
  // `inherited`, when given, is open in the child under its number.
  ChildEnd Run(const std::filesystem::path& program, const std::vector<std::string>& argv,
               ChildTerminal terminal = ChildTerminal::kShared, InheritedFd inherited = {});

 private:
  Screen& screen_;
  ScopedSignalAction interrupt_{SIGINT, SIG_IGN};
  ScopedSignalAction quit_{SIGQUIT, SIG_IGN};
  ScopedSignalAction child_{SIGCHLD, SIG_DFL};
  ScopedSignalMask mask_{{SIGCHLD, SIGTERM, SIGHUP}, {SIGINT, SIGQUIT}};
  FileDescriptor signals_;
  FileDescriptor errors_read_;
  FileDescriptor errors_write_;
};

}  // namespace zefr
