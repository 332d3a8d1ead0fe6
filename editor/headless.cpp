#include "headless.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

#include "clock.h"
#include "common/station_file.h"
#include "control/cp437_text.h"
#include "control/line_text.h"
#include "control/pages_text.h"
#include "control/station_control.h"
#include "pages/store.h"
#include "pages/store_lock.h"
#include "run_editor.h"
#include "screen/null_screen.h"
#include "service_notify.h"
#include "upload/upload.h"

namespace zefr {
namespace {

using std::chrono::steady_clock;

// An exported pages text is a few KiB; a file without end (such as
// /dev/zero) is not read on and on.
constexpr std::size_t kLongestPagesText = 1024 * 1024;

// One line on standard error: the local time, then what happened.
void LogLine(const std::string& line) {
  const std::string text = DateTimeText(std::time(nullptr)) + " " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The signals that end the editor, taken through a descriptor of the loop.
class EndingSignals {
 public:
  EndingSignals() {
    sigemptyset(&set_);
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&set_, signal_number);
    pthread_sigmask(SIG_BLOCK, &set_, &old_mask_);
    fd_ = ::signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC);
  }
  ~EndingSignals() {
    if (fd_ >= 0) ::close(fd_);
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  int fd() const { return fd_; }
  // The signal that came, or 0.
  int Taken() const {
    signalfd_siginfo info{};
    if (::read(fd_, &info, sizeof info) == sizeof info) return static_cast<int>(info.ssi_signo);
    return 0;
  }

 private:
  sigset_t set_{};
  sigset_t old_mask_{};
  int fd_ = -1;
};

// Milliseconds until the next whole second of the wall clock, a little after it.
int UntilNextSecond() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int>(1000 - now.tv_nsec / 1'000'000) + 5;
}

// The clock-time cycle: at second 01 of each minute while the current page's
// CT is 1, once per minute.
class ClockTimeCycle {
 public:
  bool Due(const PageSet& pages, std::time_t now) {
    if (pages.Current().CT != "1") return false;
    std::tm local{};
    localtime_r(&now, &local);
    const std::time_t minute = now / 60;
    if (local.tm_sec != 1 || minute == last_minute_) return false;
    last_minute_ = minute;
    return true;
  }

 private:
  std::time_t last_minute_ = -1;
};

int Headless(const EditorOptions& options, EndingSignals& signals) {
  StoreLockAttempt store = StoreLock::Take();
  if (!store.lock) {
    std::fprintf(stderr, "zefr: %s\n", store.refusal.c_str());
    return 1;
  }
  RemoveStaleTemporaries({BesideStoreFile(kRtAbFileName), kConfigurationFile});
  // A token file or a socket that cannot be used ends the start before the
  // pages are read (and a missing zefr.dat made).
  StationControl control(options, LogLine, BesideStoreFile(kRtAbFileName));
  if (std::optional<std::string> problem = control.Listen()) {
    std::fprintf(stderr, "zefr: %s\n", problem->c_str());
    return 1;
  }
  PageSet pages;
  LoadResult stored;
  if (std::optional<std::string> failure = LoadOrRecoverPages(pages, OpenStoreFile, &stored)) {
    std::fprintf(stderr, "zefr: %s\n", failure->c_str());
    return 1;
  }
  if (stored.outcome == LoadOutcome::kDamaged) {
    LogLine(std::string("no usable ") + kStoreFileName + " (" + stored.reason +
            "): started on fresh default pages, saved; the damaged file is kept beside it under "
            "the first free name of " +
            kStoreFileName + ".bak, .bak.1, ...");
  } else if (stored.outcome == LoadOutcome::kMissing) {
    LogLine(std::string("no ") + kStoreFileName + " yet: started on fresh default pages, saved");
  }
  NullScreen screen;
  const std::filesystem::path loader = LoaderPath();
  ClockTimeCycle clock_time;
  LogLine("started on page " + std::to_string(pages.current) +
          (control.tcp_port() != 0 ? ", TCP port " + std::to_string(control.tcp_port()) : ""));
  // What the service manager shows: the page that the last good upload put
  // on air, and the last upload's result.
  int on_air_page = 0;
  std::string on_air_radiotext;
  const auto service_status = [&] {
    return ServiceStatusLine(on_air_page, on_air_radiotext, control.status().last_upload_result);
  };
  ServiceNotifier notifier;
  notifier.Ready(service_status(), steady_clock::now());
  int ending = 0;
  try {
    while (ending == 0) {
      notifier.Alive(steady_clock::now());
      if (clock_time.Due(pages, std::time(nullptr))) control.RequestClockTime();
      if (std::optional<DueUploadOrder> upload = control.DueUpload(pages, steady_clock::now())) {
        upload->settings.without_terminal = true;
        const UploadOutcome outcome =
            UploadCurrentPage(screen, pages, upload->ct_mode_digit, loader, upload->settings);
        const std::string result = control.UploadDone(outcome, DateTimeText(std::time(nullptr)));
        LogLine(std::string("upload of page ") + std::to_string(pages.current) +
                (upload->kind == UploadKind::kClockTime ? " with clock time" : "") + ": " + result);
        if (outcome.succeeded()) {
          on_air_page = pages.current;
          on_air_radiotext = Cp437ToUtf8(WithoutTrailingSpaces(pages.Current().RT.view()));
        }
        notifier.Status(service_status());
        continue;
      }
      std::vector<pollfd> watched = control.PollFds();
      watched.push_back({signals.fd(), POLLIN, 0});
      int timeout = -1;
      const auto now = steady_clock::now();
      if (std::optional<ScheduleTime> wake = control.WakeAt(now)) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
        timeout = static_cast<int>(std::min<long long>(wait, 60'000));
      }
      if (pages.Current().CT == "1") {
        const int second = UntilNextSecond();
        timeout = timeout < 0 ? second : std::min(timeout, second);
      }
      if (const auto watchdog = notifier.LongestSleep(now)) {
        const int sleep = static_cast<int>(watchdog->count());
        timeout = timeout < 0 ? sleep : std::min(timeout, sleep);
      }
      if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) {
        ::usleep(100'000);  // not to spin should poll itself fail
      }
      if (watched.back().revents & POLLIN) ending = signals.Taken();
      if (ending == 0) control.Service(std::span(watched).first(watched.size() - 1), pages);
    }
  } catch (const TerminalEnding& during_upload) {
    ending = during_upload.signal;
  }
  notifier.Stopping("ending by " + SignalName(ending) + ", saving the pages");
  const SaveResult save = SavePages(pages);
  if (!save.saved) {
    std::fprintf(stderr, "zefr: ended by %s; the pages could not be saved: %s\n",
                 SignalName(ending).c_str(), save.reason.c_str());
    return 1;
  }
  LogLine("ended by " + SignalName(ending) + ", pages saved");
  return 128 + ending;
}

}  // namespace

int RunHeadless(const EditorOptions& options) {
  // A client that goes away while a reply is sent must not end the editor.
  ::signal(SIGPIPE, SIG_IGN);
  EndingSignals signals;
  if (signals.fd() < 0) {
    std::fprintf(stderr, "zefr: cannot take signals: %s\n", std::strerror(errno));
    return 1;
  }
  return Headless(options, signals);
}

int RunExport() {
  StoreLockAttempt store = StoreLock::Take();
  if (!store.lock) {
    std::fprintf(stderr, "zefr: %s\n", store.refusal.c_str());
    return 1;
  }
  PageSet pages;
  const LoadResult load = LoadStoredPages(pages);
  if (load.outcome != LoadOutcome::kLoaded) {
    const char* what = load.outcome == LoadOutcome::kMissing   ? "; no station pages to export"
                       : load.outcome == LoadOutcome::kDamaged ? "; the pages are damaged"
                                                               : "";
    std::fprintf(stderr, "zefr: %s%s\n", load.reason.c_str(), what);
    return 1;
  }
  const std::string text = ExportPages(pages);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "zefr: standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

int RunImport(const std::string& file) {
  StoreLockAttempt store = StoreLock::Take();
  if (!store.lock) {
    std::fprintf(stderr, "zefr: %s\n", store.refusal.c_str());
    return 1;
  }
  // Any file the user names, a pipe too, but bounded.
  const station::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  station::WholeFile read;
  if (fd.valid()) read = station::ReadWhole(fd.get(), kLongestPagesText);
  if (!fd.valid() || read.error) {
    std::fprintf(stderr, "zefr: %s: %s\n", file.c_str(),
                 fd.valid() ? read.error.why().c_str() : std::strerror(errno));
    return 1;
  }
  if (read.too_long) {
    std::fprintf(stderr, "zefr: %s: longer than 1 MiB, not a pages text\n", file.c_str());
    return 1;
  }
  const std::string& text = read.bytes;
  PageSet pages;
  SetDefaultPages(pages);
  if (std::optional<PagesTextError> error = ImportPages(text, pages)) {
    if (error->line > 0) {
      std::fprintf(stderr, "zefr: %s:%d: %s\n", file.c_str(), error->line, error->reason.c_str());
    } else {
      std::fprintf(stderr, "zefr: %s: %s\n", file.c_str(), error->reason.c_str());
    }
    return 1;
  }
  RemoveStaleTemporaries();
  const SaveResult save = SavePages(pages);
  if (!save.saved) {
    std::fprintf(stderr, "zefr: %s\n", save.reason.c_str());
    return 1;
  }
  return 0;
}

}  // namespace zefr
