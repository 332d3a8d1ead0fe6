// The station's automation: the control listeners, the schedule of the
// uploads that commands and the clock-time cycle ask for, the radiotext A/B
// flag, and the last upload's time and result. An editor's loop uses it
// through a few calls, whether it has a screen or not:
//
//   StationControl control(options, log);
//   if (auto problem = control.Listen()) ...
//   loop: fds = control.PollFds();
//         poll(fds + the loop's own descriptors, until control.WakeAt(now))
//         control.Service(fds, pages);               // commands applied
//         if (auto upload = control.DueUpload(pages, now)) {
//           UploadOutcome outcome = UploadCurrentPage(screen, pages,
//               upload->ct_mode_digit, loader, upload->settings);
//           control.UploadDone(outcome, time_text);
//         }
//
// An upload the operator starts himself takes SettingsFor(pages) and ends
// with UploadDone too, so that the A/B flag follows every upload.
#pragma once

#include <poll.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_command.h"
#include "control/control_server.h"
#include "event_log.h"
#include "options.h"
#include "pages/pages.h"
#include "upload/rt_ab.h"
#include "upload/upload.h"
#include "upload/upload_schedule.h"

namespace zefr {

// Takes one event for the log.
using ControlLog = std::function<void(const LogEvent& event)>;

// An upload that is due: the CT mode digit and what else it carries.
struct DueUploadOrder {
  UploadKind kind = UploadKind::kPlain;
  char ct_mode_digit = '0';
  UploadSettings settings;
};

class StationControl {
 public:
  // The loader settings follow `options`; with --rt-ab=toggle the last flag
  // and radiotext are read from `rt_ab_file` (a fault there is logged and the
  // editor starts as if nothing had been sent).
  StationControl(const EditorOptions& options, ControlLog log,
                 std::filesystem::path rt_ab_file = kRtAbFileName);

  // Reads the token file and opens the listeners that the options ask for; a
  // listener beyond loopback is logged with a warning. Nothing on success,
  // else a text naming the file, the socket or address and the reason.
  std::optional<std::string> Listen();
  std::uint16_t tcp_port() const { return server_.tcp_port(); }

  std::vector<pollfd> PollFds() const { return server_.PollFds(); }

  // After the caller's poll of what PollFds gave (`polled`, with its
  // revents): answers what the clients have sent, each command applied to
  // `pages` at once and logged. Returns how many commands changed the pages
  // or asked for an upload.
  int Service(std::span<const pollfd> polled, PageSet& pages);

  // The page on air: the one that commands change and uploads send. Headless
  // it is always the current page (PAGE=N makes N both). At the terminal it
  // is pinned by SetOnAirPage (at the start, the page shown then): the
  // operator may look at other pages, commands never touch them; PAGE=N and
  // Ctrl+Enter, which uploads the page on the screen, make another page the
  // one on air.
  // Without a control interface the page on air is simply the current page,
  // as the editor has always had it.
  int OnAirPage(const PageSet& pages) const {
    return takes_commands_ && on_air_page_ ? on_air_page_ : pages.current;
  }
  void SetOnAirPage(int page) { on_air_page_ = page; }

  // The clock-time cycle's minute has come.
  void RequestClockTime();

  // The upload to start at `now`, if one is due; it counts as started.
  std::optional<DueUploadOrder> DueUpload(const PageSet& pages, ScheduleTime now);
  // When DueUpload may give an upload without a new command, or Service has
  // a client to close for idling; never before `now`, nothing when nothing
  // waits.
  std::optional<ScheduleTime> WakeAt(ScheduleTime now) const;

  // Whether the configuration text of the page on air is that of the last
  // successful load: then a command's or UPLOAD's upload is skipped ("OK
  // unchanged"), to spare the memory a write. The clock-time cycle and
  // Ctrl+Enter load all the same.
  bool EncoderHolds(const PageSet& pages) const;

  // The settings of an upload of `pages` that starts now, with the CT mode
  // digit `ct_mode_digit`.
  UploadSettings SettingsFor(const PageSet& pages, char ct_mode_digit = '0');
  // The upload that SettingsFor or DueUpload gave has ended at `time_text`
  // (as the log and STATUS show it). Only a load that surely went into the
  // encoder counts as sent: for the A/B flag and for what is on air. With
  // `retry_from`, a failed upload is tried again after the schedule's pause
  // from then. Returns its result line as logged.
  std::string UploadDone(const UploadOutcome& outcome, const std::string& time_text,
                         std::optional<ScheduleTime> retry_from = std::nullopt);

  // One line to every client that watches.
  void Notify(std::string_view line) { server_.Notify(line); }

  const ControlStatus& status() const { return status_; }
  const UploadSchedule& schedule() const { return schedule_; }

 private:
  // The settings that an upload of the page on air would have now.
  UploadSettings SettingsOf(const PageSet& pages) const;
  void Log(const LogEvent& event) const {
    if (log_) log_(event);
  }

  EditorOptions options_;
  ControlLog log_;
  std::filesystem::path rt_ab_file_;
  ControlServer server_;
  UploadSchedule schedule_;
  std::optional<RtAbState> last_sent_;
  std::optional<RtAbState> in_flight_;  // flag and radiotext of the upload that runs
  std::optional<OnAirState> loading_;   // what the upload that runs puts on air
  int on_air_page_ = 0;                 // 0: the current page
  bool takes_commands_ = false;         // a control socket or TCP port
  // The configuration text (CT digit 0) of the last successful load, of the
  // load that runs; nothing before the first and after a failed one.
  std::optional<std::string> loaded_text_;
  std::string in_flight_text_;
  ControlStatus status_;
};

// The loader's options for `options`: none for the defaults.
std::vector<std::string> LoaderOptions(const EditorOptions& options);

// A line from a client as the log shows it: control characters and bytes of
// invalid UTF-8 as '?', at most 200 bytes.
std::string LoggedLine(std::string_view line);

}  // namespace zefr
