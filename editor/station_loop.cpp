#include "station_loop.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace zefr {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Without a process descriptor the loader's end is looked for this often.
constexpr milliseconds kEndTick{100};
constexpr milliseconds kClockTick{1000};

std::optional<milliseconds> Sooner(std::optional<milliseconds> wait, milliseconds other) {
  return wait ? std::min(*wait, other) : other;
}

bool LoaderSucceeded(const UploadOutcome& outcome) {
  return !outcome.configuration && outcome.loader.end == LoaderRun::End::kExited &&
         outcome.loader.code == 0;
}

}  // namespace

StationLoop::StationLoop(StationControl& control, StationLoopSettings settings, StationFace face)
    : control_(control), settings_(std::move(settings)), face_(std::move(face)) {}

std::vector<pollfd> StationLoop::PollFds() const {
  std::vector<pollfd> fds = control_.PollFds();
  if (load_) {
    const std::vector<pollfd> loader = load_->PollFds();
    fds.insert(fds.end(), loader.begin(), loader.end());
  }
  return fds;
}

std::optional<milliseconds> StationLoop::Wait(const PageSet& pages) const {
  std::optional<milliseconds> wait;
  const ScheduleTime now = steady_clock::now();
  if (const std::optional<ScheduleTime> wake = control_.WakeAt(now)) {
    wait = std::max(std::chrono::ceil<milliseconds>(*wake - now), milliseconds(0));
  }
  // At least once a second while CT is on, so that a wall clock that is set
  // or a machine that wakes from sleep is noticed soon.
  if (pages.Page(control_.OnAirPage(pages)).CT == "1") {
    wait = Sooner(wait, std::min(clock_time_.UntilNext(settings_.clock()), kClockTick));
  }
  if (load_ && load_->needs_ticks()) wait = Sooner(wait, kEndTick);
  return wait;
}

bool StationLoop::Turn(std::span<const pollfd> polled, PageSet& pages) {
  bool changed = control_.Service(polled, pages) > 0;
  if (load_) {
    if (const std::optional<ChildEnd> end = load_->Service(polled)) {
      Ended(*end, pages);
      changed = true;
    }
  }
  Tick(pages);
  return changed;
}

void StationLoop::Tick(PageSet& pages) {
  // The clock time of the page on air, whichever page the screen shows.
  if (clock_time_.Due(pages.Page(control_.OnAirPage(pages)).CT == "1", settings_.clock())) {
    control_.RequestClockTime();
  }
  StartDue(pages);
}

void StationLoop::StartDue(PageSet& pages) {
  if (load_) return;
  std::optional<DueUploadOrder> order = control_.DueUpload(pages, steady_clock::now());
  if (!order) return;
  kind_ = order->kind;
  page_ = order->settings.page;
  // Nobody watches this load: no calibration to show, and a bound on the
  // wait for an encoder that gives no ready pulse.
  order->settings.without_terminal = true;
  order->settings.loader_options.emplace_back("--no-calibration");
  if (settings_.ready_timeout > 0) {
    order->settings.loader_options.push_back("--ready-timeout=" +
                                             std::to_string(settings_.ready_timeout));
  }
  station::FileDescriptor written;
  outcome_ = PrepareUpload(pages, order->ct_mode_digit, settings_.loader, order->settings, written);
  control_.Notify("EVENT started page=" + std::to_string(page_) +
                  " clock=" + (kind_ == UploadKind::kClockTime ? "yes" : "no"));
  if (outcome_.configuration || settings_.loader.empty()) {
    // A missing or stale vornik.dat would put the wrong page on air.
    if (!outcome_.configuration) outcome_.loader.end = LoaderRun::End::kNoPath;
    Ended(ChildEnd{ChildEnd::How::kExited, 0, "", 0}, pages);
    return;
  }
  // The loader reads the file written from the descriptor, whatever is
  // renamed over "vornik.dat" meanwhile; the editor's copy goes at the end.
  load_ = std::make_unique<BackgroundLoad>(settings_.loader, LoaderArguments(order->settings, true),
                                           face_.loader_output,
                                           InheritedFd{written.get(), kLoaderConfigurationFd});
  if (load_->ended()) {
    if (const std::optional<ChildEnd> end = load_->Service({})) Ended(*end, pages);
  }
}

void StationLoop::Ended(const ChildEnd& end, PageSet& pages) {
  (void)pages;
  if (load_) {
    outcome_.loader = LoaderRunFrom(end);
    load_.reset();
  }
  const int failures_before = control_.schedule().failures();
  const std::string time = DateTimeText(std::time(nullptr));
  const std::string result = control_.UploadDone(outcome_, time, steady_clock::now());
  const bool on_air = LoaderSucceeded(outcome_);
  std::string line = result;
  const std::string retry =
      on_air || finishing_
          ? ""
          : "next try in " + std::to_string(control_.schedule().retry_pause().count()) + " s";
  if (!retry.empty()) {
    line += "; " + retry;
  } else if (failures_before > 0) {
    line += " (the first success after " + std::to_string(failures_before) + " failed " +
            (failures_before == 1 ? "try" : "tries") + ")";
  }
  if (face_.log) {
    face_.log({on_air ? LogPriority::kInfo : LogPriority::kError, "upload", page_,
               kind_ == UploadKind::kClockTime ? "clock-time" : "plain", "", std::nullopt, line});
  }
  if (on_air && control_.status().on_air) {
    control_.Notify("EVENT onair " + OnAirFields(*control_.status().on_air));
  } else if (!on_air) {
    const bool not_ready = outcome_.loader.end == LoaderRun::End::kExited &&
                           outcome_.loader.code == kLoaderNoReadyPulse && !outcome_.configuration;
    control_.Notify(std::string("EVENT ") + (not_ready ? "notready " : "failed ") +
                    QuotedText(result) + (retry.empty() ? "" : " " + retry));
  }
  if (face_.show) {
    if (result == "OK") {
      face_.show("On air: page " + std::to_string(page_) +
                     (kind_ == UploadKind::kClockTime ? " with clock time" : "") + ", " + time,
                 false);
    } else {
      face_.show(result, true);
    }
  }
}

void StationLoop::FinishWithin(PageSet& pages, milliseconds bound, int signal_number) {
  finishing_ = true;
  const auto until = steady_clock::now() + bound;
  while (load_) {
    const auto left = std::chrono::ceil<milliseconds>(until - steady_clock::now());
    if (left <= milliseconds(0)) break;
    std::vector<pollfd> fds = load_->PollFds();
    const milliseconds wait = load_->needs_ticks() ? std::min(left, kEndTick) : left;
    ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    if (const std::optional<ChildEnd> end = load_->Service(fds)) Ended(*end, pages);
  }
  Finish(pages, signal_number);
}

void StationLoop::Finish(PageSet& pages, int signal_number) {
  if (!load_) return;
  // A load ended by a signal on the way out is not tried again; one that is
  // only waited for (before a foreground upload) is, if it fails.
  const bool finishing_before = finishing_;
  if (signal_number != 0) {
    finishing_ = true;
    load_->Signal(signal_number);
  }
  const ChildEnd end = load_->Wait();
  Ended(end, pages);
  finishing_ = finishing_before;
}

}  // namespace zefr
