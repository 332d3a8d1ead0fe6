#include "upload/background_load.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace zefr {
namespace {

// A process descriptor of `pid`, or none where the kernel has no pidfd_open.
int OpenProcess(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

short ReventsOf(std::span<const pollfd> polled, const station::FileDescriptor& fd) {
  if (!fd.valid()) return 0;
  for (const pollfd& entry : polled) {
    if (entry.fd == fd.get()) return entry.revents;
  }
  return 0;
}

}  // namespace

BackgroundLoad::BackgroundLoad(const std::filesystem::path& program,
                               const std::vector<std::string>& argv, Output output,
                               InheritedFd inherited)
    : output_(std::move(output)) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    const int error = errno;
    for (int fd : {out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
    ended_ = reaped_ = true;
    end_ = {ChildEnd::How::kNotStarted, error, "", 0};
    return;
  }
  out_.Reset(out[0]);
  err_.Reset(err[0]);
  const station::FileDescriptor out_write(out[1]);
  const station::FileDescriptor err_write(err[1]);

  // A process group of its own: the keys of the terminal (Ctrl+C, Ctrl+Z)
  // are the editor's, never the background loader's.
  const SpawnSettings settings(
      {SIGINT, SIGQUIT, SIGCHLD, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGTSTP},
      {true, out_write.get(), err_write.get()}, inherited, true);

  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const int started = posix_spawn(&pid_, program.c_str(), settings.actions(), settings.attributes(),
                                  pointers.data(), environ);
  if (started != 0) {
    pid_ = -1;
    out_.Reset();
    err_.Reset();
    ended_ = reaped_ = true;
    end_ = {ChildEnd::How::kNotStarted, started, "", 0};
    return;
  }
  process_.Reset(OpenProcess(pid_));
  ::fcntl(out_.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(err_.get(), F_SETFL, O_NONBLOCK);
}

BackgroundLoad::~BackgroundLoad() {
  if (reaped_) return;
  Signal(SIGTERM);
  Reap(true);
}

std::vector<pollfd> BackgroundLoad::PollFds() const {
  std::vector<pollfd> fds;
  for (const station::FileDescriptor* fd : {&process_, &out_, &err_}) {
    if (fd->valid() && !(fd == &process_ && reaped_)) fds.push_back({fd->get(), POLLIN, 0});
  }
  return fds;
}

void BackgroundLoad::Drain(station::FileDescriptor& pipe, bool errors, int reads) {
  char buffer[4096];
  for (int done = 0; pipe.valid() && done < reads; ++done) {
    const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      pipe.Reset();
      return;
    }
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    if (output_) output_(bytes);
    if (errors) last_error_line_.Feed(bytes);
  }
}

bool BackgroundLoad::Reap(bool wait) {
  if (reaped_) return true;
  int status = 0;
  pid_t ended = 0;
  do {
    ended = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (ended < 0 && errno == EINTR);
  if (ended == 0) return false;
  reaped_ = true;
  process_.Reset();
  if (ended < 0) {
    end_ = {ChildEnd::How::kExited, -1, "", 0};  // its end cannot be known
  } else if (WIFSIGNALED(status)) {
    end_ = {ChildEnd::How::kSignalled, WTERMSIG(status), "", 0};
  } else {
    end_ = {ChildEnd::How::kExited, WEXITSTATUS(status), "", 0};
  }
  return true;
}

std::optional<ChildEnd> BackgroundLoad::Service(std::span<const pollfd> polled) {
  if (given_) return std::nullopt;
  // A turn takes a bounded share, so that a loader that writes without end
  // holds up nothing.
  constexpr int kReadsPerTurn = 16;
  if (ReventsOf(polled, out_) != 0) Drain(out_, false, kReadsPerTurn);
  if (ReventsOf(polled, err_) != 0) Drain(err_, true, kReadsPerTurn);
  if (!reaped_ && (!process_.valid() || ReventsOf(polled, process_) != 0)) Reap(false);
  if (!reaped_) return std::nullopt;
  // What is left in the pipes, up to a bound; a process the loader started
  // may hold them open.
  constexpr int kReadsAtTheEnd = 256;
  Drain(out_, false, kReadsAtTheEnd);
  Drain(err_, true, kReadsAtTheEnd);
  out_.Reset();
  err_.Reset();
  ended_ = given_ = true;
  end_.last_error_line = last_error_line_.Take();
  return end_;
}

void BackgroundLoad::Signal(int signal_number) {
  if (reaped_ || pid_ <= 0) return;
  ::kill(pid_, signal_number);
  // A stopped loader (SIGSTOP from outside) would keep the signal pending, and
  // the editor's end waiting, for as long as it stays stopped.
  ::kill(pid_, SIGCONT);
}

ChildEnd BackgroundLoad::Wait() {
  if (!ended_) {
    Reap(true);
    std::vector<pollfd> none;
    Service(none);
  }
  return end_;
}

}  // namespace zefr
