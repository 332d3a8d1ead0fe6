/*
 * Turns client commands and clock-time requests into encoder uploads and keeps the record of what
 * the encoder was last sent. Service runs commands against the page on air and files upload
 * requests with the schedule; DueUpload later takes one out and, through SettingsFor, notes the
 * flag, page and configuration text that travel with it. UploadDone must close each such run: on
 * success those notes become the last-sent state, on failure they are dropped. EncoderHolds
 * compares against that state, so redundant loads are skipped both when a command arrives and when
 * its upload falls due.
 */
#include "control/station_control.h"

#include <ctime>
#include <utility>

#include "clock.h"
#include "control/control_access.h"
#include "control/cp437_text.h"

namespace zefr {

std::vector<std::string> LoaderOptions(const EditorOptions& options) {
  std::vector<std::string> loader_options;
  if (options.clock == ClockMode::kUtc) loader_options.emplace_back("--clock=utc");
  if (options.charset == Charset::kRds) loader_options.emplace_back("--charset=rds");
  if (options.link) loader_options.push_back("--link=" + *options.link);
  if (options.gpio) loader_options.push_back("--gpio=" + *options.gpio);
  if (options.gpio_ready) loader_options.push_back("--gpio-ready=" + *options.gpio_ready);
  return loader_options;
}

std::string LoggedLine(std::string_view line) {
  constexpr std::size_t kLongest = 200;
  std::string logged;
  // The size is tested before each character, and a valid one is appended whole, so the cut never
  // falls inside a multi-byte sequence. Text left over after the loop is what earns the "..."
  // below.
  while (!line.empty() && logged.size() < kLongest) {
    const Utf8Character character = DecodeUtf8(line);
    if (!character.valid || IsControl(character.code)) {
      logged += '?';
    } else {
      logged.append(line.substr(0, character.length));
    }
    // Invalid input advances by the decoded length too; the loop depends on that length never
    // being zero.
    line.remove_prefix(character.length);
  }
  if (!line.empty()) logged += "...";
  return logged;
}

// The server's callback captures `this`, so the object must stay at one address while the server
// lives. `log_` is declared before `server_` and is therefore ready when the callback can first
// run.
StationControl::StationControl(const EditorOptions& options, ControlLog log,
                               std::filesystem::path rt_ab_file)
    : options_(options),
      log_(std::move(log)),
      rt_ab_file_(std::move(rt_ab_file)),
      server_(
          [this](const std::string& line) {
            // What the server says of its clients: one that was dropped, or
            // no descriptor left, is a warning; a client closed, a notice.
            const bool trouble =
                line.starts_with("control client dropped") || line.starts_with("control: cannot");
            Log({trouble ? LogPriority::kWarning : LogPriority::kNotice,
                 "client",
                 {},
                 "",
                 "",
                 std::nullopt,
                 line});
          },
          ControlAccess{"", std::chrono::seconds(options.control_idle)}),
      schedule_(std::chrono::seconds(options.min_upload_interval)) {
  takes_commands_ = options.control_socket || options.control_tcp;
  // With toggling this 'A' is only provisional: a flag read from the file replaces it below.
  status_.ab_flag = options.rt_ab == RtAbMode::kB ? 'B' : 'A';
  if (options.rt_ab == RtAbMode::kToggle) {
    RtAbLoad load = LoadRtAbState(rt_ab_file_);
    if (!load.problem.empty()) {
      Log({LogPriority::kWarning, "rt-ab", {}, "", "", std::nullopt, load.problem});
    }
    // Taken over even after a logged problem; an empty state simply means that no earlier flag is
    // known.
    last_sent_ = load.state;
    if (last_sent_) status_.ab_flag = last_sent_->flag;
  }
}

std::optional<std::string> StationControl::Listen() {
  // The token is set before any listener opens, so no client can connect while the server still
  // lacks it.
  if (options_.control_token_file) {
    ControlTokenRead read = ReadControlToken(*options_.control_token_file);
    if (!read.problem.empty()) return read.problem;
    server_.RequireToken(std::move(read.token));
  }
  if (options_.control_socket) {
    std::optional<SocketGroup> group;
    if (options_.control_group) {
      group = FindGroup(*options_.control_group);
      if (!group) return "--control-group: no group '" + *options_.control_group + "'";
    }
    if (auto problem = server_.ListenUnix(*options_.control_socket, group)) return problem;
  }
  if (options_.control_tcp) {
    if (auto problem = server_.ListenTcp(*options_.control_tcp)) return problem;
    if (!IsLoopbackAddress(options_.control_tcp->host)) {
      TcpAddress bound = *options_.control_tcp;
      // The port is asked back from the server, so the log names the one in use rather than the
      // one in the options.
      bound.port = server_.tcp_port();
      Log({LogPriority::kNotice,
           "control",
           {},
           "",
           "",
           std::nullopt,
           "control listens on TCP " + TcpAddressText(bound) +
               ", beyond loopback: only clients that first send AUTH and the token are served"});
      // Last, so that the terminal shows it below the frame.
      Log({LogPriority::kWarning,
           "control",
           {},
           "",
           "",
           std::nullopt,
           "warning: TCP " + TcpAddressText(bound) +
               " is open to other machines; keep a firewall in front of it"});
    }
  }
  return std::nullopt;
}

std::optional<ScheduleTime> StationControl::WakeAt(ScheduleTime now) const {
  // The earlier of the two moments wins: with the schedule due in 30 s and an idle client in 10 s,
  // the caller wakes after 10 s.
  std::optional<ScheduleTime> wake = schedule_.WakeAt(now);
  if (const std::optional<ScheduleTime> server = server_.WakeAt()) {
    if (!wake || *server < *wake) wake = server;
  }
  // A moment already past is now: the caller's wait is never negative.
  if (wake && *wake < now) wake = now;
  return wake;
}

int StationControl::Service(std::span<const pollfd> polled, PageSet& pages) {
  int applied = 0;
  server_.Service(polled, [&](std::string_view line) -> ControlAnswer {
    // The command sees the page on air as the current one; PAGE=N moves it.
    const int shown = pages.current;
    // Commands work on `pages.current`, so the page on air is swapped in for the call. With page 3
    // on the screen and page 1 on air, PAGE=5 leaves 5 in `on_air_page_` and puts 3 back on the
    // screen. Headless there is no separate screen page, and the new current page stays.
    pages.current = OnAirPage(pages);
    const ControlReply reply = RunControlLine(pages, line, status_);
    if (!options_.headless) {
      on_air_page_ = pages.current;
      pages.current = shown;
    }
    std::string answer = reply.line;
    // Skipping is allowed only while the schedule is idle: during a run `loaded_text_` still
    // describes the load before it, and a waiting request will send the pages as they then are.
    // The answer keeps its details: "OK abc" becomes "OK unchanged; abc".
    if (reply.upload && !schedule_.pending() && !schedule_.running() && EncoderHolds(pages)) {
      // The encoder's memory holds this page already: no write to wear it.
      answer = "OK unchanged" + (answer == "OK" ? "" : "; " + answer.substr(3));
    } else if (reply.upload) {
      // Commands that join a waiting request keep its time, so the status shows how long the
      // oldest has waited.
      if (!schedule_.pending()) status_.pending_since = DateTimeText(std::time(nullptr));
      schedule_.RequestForCommand(reply.traffic);
      // A command answered with "OK unchanged" is not counted.
      ++applied;
    }
    // A question is logged as asked, without its long answer.
    const bool question = answer.starts_with("OK ") &&
                          std::holds_alternative<ControlCommand>(ParseControlLine(line)) &&
                          !reply.upload;
    Log({LogPriority::kInfo, "command", OnAirPage(pages), "", server_.handling_client(),
         LoggedLine(line), question ? "OK" : answer});
    return ControlAnswer(answer, reply.watch);
  });
  return applied;
}

void StationControl::RequestClockTime() {
  if (!schedule_.pending()) status_.pending_since = DateTimeText(std::time(nullptr));
  schedule_.RequestClockTime();
}

UploadSettings StationControl::SettingsOf(const PageSet& pages) const {
  UploadSettings settings;
  settings.port_address = options_.port_address;
  settings.printer = options_.printer;
  settings.loader_options = LoaderOptions(options_);
  settings.page = OnAirPage(pages);
  const StationPage& page = pages.Page(settings.page);
  // The flag follows from `last_sent_`, not from a load still running, and nothing is recorded
  // here, so EncoderHolds can call this freely.
  settings.ab_flag_digit = AbFlagDigit(NextAbFlag(options_.rt_ab, last_sent_, page.RT));
  return settings;
}

bool StationControl::EncoderHolds(const PageSet& pages) const {
  // Before the first successful load, and after a failed one, nothing is known of the memory, so
  // the upload goes ahead.
  if (!loaded_text_) return false;
  const UploadSettings settings = SettingsOf(pages);
  // A clock-time load leaves the page without its clock-time group in the
  // memory, as a plain load does: the two compare with the digit 0.
  return ConfigurationText(pages.Page(settings.page), '0', settings) == *loaded_text_;
}

UploadSettings StationControl::SettingsFor(const PageSet& pages, char ct_mode_digit) {
  UploadSettings settings = SettingsOf(pages);
  const StationPage& page = pages.Page(settings.page);
  const char flag = settings.ab_flag_digit == '1' ? 'B' : 'A';
  // The page is copied, so commands that edit it during the load do not alter what UploadDone
  // records as sent.
  in_flight_ = RtAbState{flag, page.RT};
  loading_ = OnAirState{settings.page, page, flag, ct_mode_digit, ""};
  in_flight_text_ = ConfigurationText(page, '0', settings);
  return settings;
}

std::optional<DueUploadOrder> StationControl::DueUpload(const PageSet& pages, ScheduleTime now) {
  const UploadKind kind = schedule_.Next(now);
  if (kind == UploadKind::kNone) return std::nullopt;
  // A clock-time load is never skipped, even when the page is unchanged.
  if (kind == UploadKind::kPlain && EncoderHolds(pages)) {
    // The commands that waited came back to what the encoder holds.
    schedule_.Skipped();
    status_.pending_since.clear();
    Log({LogPriority::kInfo, "upload-skipped", OnAirPage(pages), "plain", "", std::nullopt,
         "unchanged, the encoder holds this page"});
    return std::nullopt;
  }
  schedule_.Started(kind, now);
  status_.running_since = DateTimeText(std::time(nullptr));
  // The request is now running, not waiting; a command that comes during the run sets a new time.
  status_.pending_since.clear();
  const char ct_mode_digit = kind == UploadKind::kClockTime ? '1' : '0';
  return DueUploadOrder{kind, ct_mode_digit, SettingsFor(pages, ct_mode_digit)};
}

std::string StationControl::UploadDone(const UploadOutcome& outcome, const std::string& time_text,
                                       std::optional<ScheduleTime> retry_from) {
  std::string result = outcome.succeeded() ? "OK" : OutcomeLine(outcome);
  // Only what surely went on air counts as sent: after a failed run the
  // next upload flips from the flag the receivers last had.
  const bool loader_ok = outcome.loader.end == LoaderRun::End::kExited &&
                         outcome.loader.code == 0 && !outcome.configuration;
  if (loader_ok && in_flight_) {
    status_.ab_flag = in_flight_->flag;
    // The file is written only when flag or radiotext changed, which needs the comparison before
    // `last_sent_` is overwritten. If saving fails, the result says so, but the flag still
    // advances in memory.
    if (options_.rt_ab == RtAbMode::kToggle && in_flight_ != last_sent_) {
      if (auto problem = SaveRtAbState(*in_flight_, rt_ab_file_)) {
        result += "; A/B flag not kept: " + *problem;
      }
    }
    last_sent_ = in_flight_;
    loaded_text_ = in_flight_text_;
    if (loading_) {
      status_.on_air = *loading_;
      status_.on_air->time = time_text;
    }
  }
  // Without `retry_from` the schedule is told only that the run ended, whatever its outcome.
  if (!retry_from) {
    schedule_.Finished();
  } else if (loader_ok) {
    schedule_.Succeeded();
  } else {
    schedule_.Failed(*retry_from);
    // A command that arrived during the failed run has already set this time, and it is kept.
    if (status_.pending_since.empty()) status_.pending_since = time_text;
  }
  // After a failed load the memory may hold part of it: the next load writes.
  if (!loader_ok) loaded_text_.reset();
  status_.running_since.clear();
  // `in_flight_text_` may keep its old value, since it is read only while `in_flight_` is set.
  in_flight_.reset();
  loading_.reset();
  status_.last_upload_time = time_text;
  status_.last_upload_result = result;
  return result;
}

}  // namespace zefr
