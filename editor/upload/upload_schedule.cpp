#include "upload/upload_schedule.h"

#include <algorithm>

namespace zefr {

std::optional<ScheduleTime> UploadSchedule::CommandUploadAllowedAt() const {
  if (!last_command_upload_ || traffic_pending_) return std::nullopt;
  return *last_command_upload_ + min_command_interval_;
}

UploadKind UploadSchedule::Next(ScheduleTime now) const {
  if (running_) return UploadKind::kNone;
  if (hold_until_ && now < *hold_until_) return UploadKind::kNone;
  if (clock_pending_) return UploadKind::kClockTime;
  if (retry_pending_) return UploadKind::kPlain;
  if (!command_pending_) return UploadKind::kNone;
  const auto allowed = CommandUploadAllowedAt();
  return !allowed || now >= *allowed ? UploadKind::kPlain : UploadKind::kNone;
}

void UploadSchedule::Started(UploadKind kind, ScheduleTime now) {
  if (kind == UploadKind::kNone) return;
  running_ = true;
  // The pages as they are now go out: every request so far is served.
  if (kind == UploadKind::kPlain) last_command_upload_ = now;
  command_pending_ = false;
  traffic_pending_ = false;
  clock_pending_ = false;
  retry_pending_ = false;
}

void UploadSchedule::Succeeded() {
  running_ = false;
  failures_ = 0;
  retry_pause_ = std::chrono::seconds(0);
  hold_until_.reset();
}

void UploadSchedule::Failed(ScheduleTime now) {
  running_ = false;
  ++failures_;
  retry_pause_ = retry_pause_ == std::chrono::seconds(0)
                     ? kFirstRetryPause
                     : std::min(retry_pause_ * 2, kLongestRetryPause);
  hold_until_ = now + retry_pause_;
  retry_pending_ = true;
}

void UploadSchedule::Skipped() {
  command_pending_ = false;
  traffic_pending_ = false;
}

std::optional<ScheduleTime> UploadSchedule::WakeAt(ScheduleTime now) const {
  if (running_ || !pending()) return std::nullopt;
  if (hold_until_ && now < *hold_until_) return *hold_until_;
  if (clock_pending_ || retry_pending_) return now;
  const auto allowed = CommandUploadAllowedAt();
  return allowed ? std::max(now, *allowed) : now;
}

}  // namespace zefr
