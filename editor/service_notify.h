// What the headless editor tells the service manager that started it
// (systemd, Type=notify): that it is ready, one line of status, that its loop
// still runs (the watchdog) and that it is stopping. Without NOTIFY_SOCKET in
// the environment, as outside systemd, every call does nothing.
//
//   ServiceNotifier notifier;
//   ... sockets listen, pages loaded: notifier.Ready(status)
//   loop: poll(..., at most notifier.LongestSleep())
//         notifier.Alive(now); notifier.Status(status)
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zefr {

class ServiceNotifier {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads NOTIFY_SOCKET and the watchdog's interval (WATCHDOG_USEC, for this
  // process when WATCHDOG_PID is set) from the environment.
  ServiceNotifier();

  bool active() const { return active_; }
  // The service manager's watchdog interval; nothing when it has none.
  std::optional<std::chrono::microseconds> watchdog() const { return watchdog_; }

  // READY=1 with the first status line.
  void Ready(std::string_view status, Clock::time_point now);
  // STATUS=, only when it differs from the last one sent.
  void Status(std::string_view status);
  // WATCHDOG=1 when a quarter of the interval has passed since the last one.
  void Alive(Clock::time_point now);
  // How long the loop may sleep from `now` and still keep the watchdog fed.
  std::optional<std::chrono::milliseconds> LongestSleep(Clock::time_point now) const;
  // STOPPING=1 with the status of the ending.
  void Stopping(std::string_view status);

 private:
  void Send(const std::string& state) const;

  bool active_ = false;
  std::optional<std::chrono::microseconds> watchdog_;
  Clock::time_point last_ping_{};
  std::string last_status_;
};

// The status line as `systemctl status` shows it: the page on air with its
// radiotext, and the last upload's result; one line, at most 200 bytes.
std::string ServiceStatusLine(int on_air_page, std::string_view radiotext,
                              std::string_view last_result);

}  // namespace zefr
