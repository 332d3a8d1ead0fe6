// When the uploads that control commands and the clock-time cycle ask for
// run: at most one loader run at a time, the commands that arrive during a
// run folded into one more upload of the latest pages, and the uploads that
// commands cause spaced by a least interval to spare the encoder's memory;
// a traffic flag (TA or TP) that changes is not held by that interval, as an
// announcement that starts late misses its start.
#pragma once

#include <chrono>
#include <optional>

namespace zefr {

using ScheduleTime = std::chrono::steady_clock::time_point;

enum class UploadKind { kNone, kPlain, kClockTime };

class UploadSchedule {
 public:
  explicit UploadSchedule(std::chrono::seconds min_command_interval)
      : min_command_interval_(min_command_interval) {}

  // A command changed the pages or asked for an upload; `traffic` when it
  // changed TA or TP, whose upload starts as soon as no loader runs.
  void RequestForCommand(bool traffic = false) {
    command_pending_ = true;
    traffic_pending_ = traffic_pending_ || traffic;
  }
  // The clock-time cycle's minute has come.
  void RequestClockTime() { clock_pending_ = true; }

  // What to start at `now`. A clock-time upload sends the latest pages too,
  // so it also serves a command that waits; a plain upload for commands
  // waits until the least interval since the last one has passed.
  UploadKind Next(ScheduleTime now) const;

  // The caller starts the upload that Next gave at `now`, and later tells
  // that the loader has ended: Finished for an upload that is not tried
  // again (one the operator watched), Succeeded, or Failed, after which the
  // next upload, with the latest pages, comes after a pause that doubles
  // from kFirstRetryPause with each failure in a row up to kLongestRetryPause.
  void Started(UploadKind kind, ScheduleTime now);
  void Finished() { running_ = false; }
  // The caller does not start the plain upload that Next gave, as the
  // encoder holds those pages already: what waited is served without a load,
  // and the least interval still counts from the last upload that ran.
  void Skipped();
  void Succeeded();
  void Failed(ScheduleTime now);

  static constexpr std::chrono::seconds kFirstRetryPause{10};
  static constexpr std::chrono::seconds kLongestRetryPause{120};
  // The failures since the last success, and the pause after the last one.
  int failures() const { return failures_; }
  std::chrono::seconds retry_pause() const { return retry_pause_; }

  // When Next may give an upload without a new request: `now` or later, or
  // nothing while a loader runs or nothing waits.
  std::optional<ScheduleTime> WakeAt(ScheduleTime now) const;

  bool running() const { return running_; }
  bool pending() const { return command_pending_ || clock_pending_ || retry_pending_; }

 private:
  std::optional<ScheduleTime> CommandUploadAllowedAt() const;

  std::chrono::seconds min_command_interval_;
  bool running_ = false;
  bool command_pending_ = false;
  bool traffic_pending_ = false;
  bool clock_pending_ = false;
  bool retry_pending_ = false;
  std::optional<ScheduleTime> last_command_upload_;
  std::optional<ScheduleTime> hold_until_;  // no upload before, after a failure
  int failures_ = 0;
  std::chrono::seconds retry_pause_{0};
};

}  // namespace zefr
