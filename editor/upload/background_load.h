// The loader run as a child that the editor's loop watches: started without a
// terminal (standard input /dev/null), its standard output and standard error
// on pipes, and its end seen through a process descriptor, all in the same
// poll as the keys, the control sockets and the clock.
//
//   BackgroundLoad load(program, argv, output);
//   loop: fds = load.PollFds() + the loop's own;  poll(fds, ...)
//         if (std::optional<ChildEnd> end = load.Service(fds)) ... the run is over
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_descriptor.h"
#include "upload/child_run.h"

namespace zefr {

class BackgroundLoad {
 public:
  // Takes what the loader writes, as it comes (both of its streams).
  using Output = std::function<void(std::string_view bytes)>;

  // Starts `program` with `argv` (its name first) in the current directory,
  // the signals it relies on at their defaults. When it cannot be started,
  // ended() holds at once a kNotStarted end with the errno.
  // `inherited`, when given, is open in the loader under its number.
  BackgroundLoad(const std::filesystem::path& program, const std::vector<std::string>& argv,
                 Output output = {}, InheritedFd inherited = {});
  // A loader still running is ended (SIGTERM) and waited for.
  ~BackgroundLoad();
  BackgroundLoad(const BackgroundLoad&) = delete;
  BackgroundLoad& operator=(const BackgroundLoad&) = delete;

  // The process descriptor and the two pipes while they are open.
  std::vector<pollfd> PollFds() const;
  // Without a process descriptor (a kernel before 5.3) the end is looked for
  // on every turn: the loop then wakes at least this often.
  bool needs_ticks() const { return !ended_ && !process_.valid(); }

  // After the caller's poll of what PollFds gave (`polled`, with its revents,
  // among other descriptors): takes the output that waits and, once the
  // loader has ended and its pipes are drained, its end (once).
  std::optional<ChildEnd> Service(std::span<const pollfd> polled);

  // Passes `signal_number` on to the loader while it runs, and continues it
  // should it be stopped, so that it takes the signal.
  void Signal(int signal_number);
  // Waits for the end without serving anything else: at the editor's own end.
  ChildEnd Wait();

  bool ended() const { return ended_; }

 private:
  // Reads what `pipe` holds now, at most `reads` times; closes it at its end.
  void Drain(station::FileDescriptor& pipe, bool errors, int reads);
  // Takes the exit status once the process has ended; true then.
  bool Reap(bool wait);

  Output output_;
  pid_t pid_ = -1;
  station::FileDescriptor process_;
  station::FileDescriptor out_;
  station::FileDescriptor err_;
  LastLine last_error_line_;
  bool ended_ = false;
  bool reaped_ = false;
  bool given_ = false;
  ChildEnd end_;
};

}  // namespace zefr
