// The station's side of the editor's one event loop, the same at the terminal
// and headless: the control sockets, the loader as a watched child, the
// clock-time minute and the schedule of uploads. The loop that owns the
// process (the terminal's key wait, or the headless poll) adds its own
// descriptors and does the one poll of each turn:
//
//   StationLoop station(control, loader, face);
//   loop: fds = station.PollFds();
//         poll(fds + keys, signals, until station.Wait(pages))
//         station.Turn(fds, pages);   // commands, the loader's end, the next upload
//
// The control sockets are served while a load runs; commands change the
// pages at once, and one more upload with the latest pages follows.
#pragma once

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "control/station_control.h"
#include "event_log.h"
#include "pages/pages.h"
#include "upload/background_load.h"
#include "upload/child_run.h"
#include "upload/upload.h"

namespace zefr {

// How the loop shows what happens: the log line of each upload (headless:
// the log; at the terminal: nothing), the line for the notice row (empty
// for none), and the loader's output as it comes.
struct StationFace {
  std::function<void(const LogEvent& event)> log;
  std::function<void(const std::string& notice, bool failed)> show;
  BackgroundLoad::Output loader_output;
};

// The settings of the uploads that the loop starts.
struct StationLoopSettings {
  std::filesystem::path loader;
  // The loader's --ready-timeout in seconds; 0 for none.
  int ready_timeout = 15;
  TimeOfDayClock clock = SystemTimeOfDay;
};

class StationLoop {
 public:
  StationLoop(StationControl& control, StationLoopSettings settings, StationFace face);
  StationLoop(const StationLoop&) = delete;
  StationLoop& operator=(const StationLoop&) = delete;

  // The control sockets and, while a load runs, the loader's descriptors.
  std::vector<pollfd> PollFds() const;
  // How long the loop may sleep before the next turn is due: an upload the
  // schedule has waiting, the next clock-time minute while the current
  // page's CT is on, the loader's end where no process descriptor shows it.
  // Nothing: until a descriptor is ready.
  std::optional<std::chrono::milliseconds> Wait(const PageSet& pages) const;

  // After the one poll of the turn (`polled`: what PollFds gave, with its
  // revents, among the loop's own): answers the clients, takes the loader's
  // output and end, notes the clock-time minute and starts the upload that
  // is due. Returns whether the pages or the notice changed.
  bool Turn(std::span<const pollfd> polled, PageSet& pages);
  // The clock-time minute and the upload that is due, without a poll: at a
  // wake-up that a key ended, before the key is taken.
  void Tick(PageSet& pages);

  bool loading() const { return load_ != nullptr; }
  // Waits for a load that runs, without serving anything else: before a
  // foreground upload, and at the editor's end (`signal_number`, when not 0,
  // is passed on to the loader first).
  void Finish(PageSet& pages, int signal_number = 0);
  // At the editor's end: a load that runs may finish by itself within
  // `bound`; one that has not by then gets `signal_number` and is waited for.
  void FinishWithin(PageSet& pages, std::chrono::milliseconds bound, int signal_number);

 private:
  void StartDue(PageSet& pages);
  void Ended(const ChildEnd& end, PageSet& pages);

  StationControl& control_;
  StationLoopSettings settings_;
  StationFace face_;
  ClockTimeMinute clock_time_;
  ScopedSignalAction child_{SIGCHLD, SIG_DFL};  // the loader's end is seen whatever the editor got
  std::unique_ptr<BackgroundLoad> load_;
  UploadOutcome outcome_;  // of the load that runs, before its loader's end
  UploadKind kind_ = UploadKind::kNone;
  int page_ = 1;
  // While the editor ends: a load that fails then is not tried again.
  bool finishing_ = false;
};

}  // namespace zefr
