#include "headless.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

#include "clock.h"
#include "common/ending_signals.h"
#include "common/station_file.h"
#include "control/cp437_text.h"
#include "control/line_text.h"
#include "control/pages_text.h"
#include "control/station_control.h"
#include "pages/store.h"
#include "pages/store_lock.h"
#include "run_editor.h"
#include "service_notify.h"
#include "station_loop.h"
#include "upload/upload.h"

namespace zefr {
namespace {

using std::chrono::steady_clock;

// An exported pages text is a few KiB; a file without end (such as
// /dev/zero) is not read on and on.
constexpr std::size_t kLongestPagesText = 1024 * 1024;

// How long a load that runs at SIGTERM may take to finish by itself: the
// encoder's ready pulse comes every 1.75 s, a load writes for 0.27 s.
constexpr std::chrono::seconds kEndingGrace{5};

// One event a line on standard error, in the log's fixed form; with its
// syslog priority first when standard error is the journal.
ControlLog LogOnStandardError() {
  return [journal = StandardErrorIsJournal()](const LogEvent& event) {
    const std::string text = LogLineText(event, std::time(nullptr), journal) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
}

LogEvent Note(LogPriority priority, std::string name, std::string result) {
  return {priority, std::move(name), {}, "", "", std::nullopt, std::move(result)};
}

int Headless(const EditorOptions& options, station::EndingSignals& signals) {
  StoreLockAttempt store = StoreLock::Take();
  if (!store.lock) {
    std::fprintf(stderr, "zefr: %s\n", store.refusal.c_str());
    return 1;
  }
  RemoveStaleTemporaries({BesideStoreFile(kRtAbFileName), kConfigurationFile});
  // A token file or a socket that cannot be used ends the start before the
  // pages are read (and a missing zefr.dat made).
  const ControlLog log = LogOnStandardError();
  StationControl control(options, log, BesideStoreFile(kRtAbFileName));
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
    log(Note(LogPriority::kWarning, "store",
             std::string("no usable ") + kStoreFileName + " (" + stored.reason +
                 "): started on fresh default pages, saved; the damaged file is kept beside it "
                 "under the first free name of " +
                 kStoreFileName + ".bak, .bak.1, ..."));
  } else if (stored.outcome == LoadOutcome::kMissing) {
    log(Note(LogPriority::kNotice, "store",
             std::string("no ") + kStoreFileName + " yet: started on fresh default pages, saved"));
  }
  StationLoopSettings settings;
  settings.loader = LoaderPath();
  settings.ready_timeout = options.ready_timeout;
  StationFace face;
  face.log = log;
  // The loader's banner and progress stay out of the log: a failure line
  // carries the reason it gave on its standard error.
  StationLoop station(control, settings, face);
  LogEvent start =
      Note(LogPriority::kNotice, "start",
           control.tcp_port() != 0 ? "listening, TCP port " + std::to_string(control.tcp_port())
                                   : "listening");
  start.page = pages.current;
  log(start);
  // What the service manager shows: the page that the last good upload put
  // on air, and the last upload's result.
  const auto service_status = [&] {
    const std::optional<OnAirState>& on_air = control.status().on_air;
    return ServiceStatusLine(
        on_air ? on_air->page : 0,
        on_air ? Cp437ToUtf8(WithoutTrailingSpaces(on_air->fields.RT.view())) : "",
        control.status().last_upload_result);
  };
  ServiceNotifier notifier;
  notifier.Ready(service_status(), steady_clock::now());
  int ending = 0;
  while (ending == 0) {
    notifier.Alive(steady_clock::now());
    std::vector<pollfd> watched = station.PollFds();
    watched.push_back({signals.fd(), POLLIN, 0});
    std::optional<std::chrono::milliseconds> wait = station.Wait(pages);
    if (const auto watchdog = notifier.LongestSleep(steady_clock::now())) {
      wait = wait ? std::min(*wait, *watchdog) : *watchdog;
    }
    const int timeout = wait ? static_cast<int>(std::min<long long>(wait->count(), 60'000)) : -1;
    if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) {
      ::usleep(100'000);  // not to spin should poll itself fail
      for (pollfd& fd : watched) fd.revents = 0;
    }
    if (watched.back().revents & POLLIN) ending = signals.Taken();
    if (ending != 0) break;
    const std::string before = control.status().last_upload_time;
    station.Turn(std::span(watched).first(watched.size() - 1), pages);
    if (control.status().last_upload_time != before) notifier.Status(service_status());
  }
  // A load that runs may finish within a bound, else it gets the signal too;
  // the editor ends once it has. An upload that still waits is not done.
  notifier.Stopping("ending by " + SignalName(ending) + ", saving the pages");
  station.FinishWithin(pages, kEndingGrace, ending);
  std::string left;
  if (control.schedule().pending() && !control.EncoderHolds(pages)) {
    left = "; the upload of page " + std::to_string(control.OnAirPage(pages)) +
           " that waited was not done";
  }
  const SaveResult save = SavePages(pages);
  if (!save.saved) {
    std::fprintf(stderr, "zefr: ended by %s; the pages could not be saved: %s%s\n",
                 SignalName(ending).c_str(), save.reason.c_str(), left.c_str());
    return 1;
  }
  log(Note(left.empty() ? LogPriority::kNotice : LogPriority::kWarning, "end",
           "ended by " + SignalName(ending) + ", pages saved" + left));
  return 128 + ending;
}

}  // namespace

int RunHeadless(const EditorOptions& options) {
  // A client that goes away while a reply is sent must not end the editor.
  ::signal(SIGPIPE, SIG_IGN);
  // The ending signals are taken even when the editor was started with them ignored.
  station::EndingSignals signals(station::EndingSignals::Ignored::kTake);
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
