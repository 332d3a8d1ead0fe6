/*
 * Turns the editor's state into sd_notify messages. Status texts pass through OneLine first,
 * because a line end inside one would start a new assignment in the message. Ready, Alive and
 * LongestSleep share last_ping_: the first two set it, the last computes from it when the next
 * ping falls due.
 */
#include "service_notify.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace zefr {
namespace {

constexpr std::size_t kLongestStatus = 200;

// `text` on one line: line ends and other control bytes as spaces.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return line;
}

// Cut to at most `size` bytes, never inside a UTF-8 character.
std::string CutToBytes(std::string text, std::size_t size) {
  if (text.size() <= size) return text;
  // Three bytes are kept for the dots, so `size` must be at least 3; with 200, at most 197 bytes
  // of text remain.
  std::size_t end = size - 3;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + "...";
}

}  // namespace

ServiceNotifier::ServiceNotifier() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  active_ = socket != nullptr && *socket != '\0';
  std::uint64_t usec = 0;
  // The 0 leaves the watchdog variables in the environment.
  if (active_ && sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
    watchdog_ = std::chrono::microseconds(usec);
  }
}

void ServiceNotifier::Send(const std::string& state) const {
  if (active_) sd_notify(0, state.c_str());
}

void ServiceNotifier::Ready(std::string_view status, Clock::time_point now) {
  last_status_ = OneLine(status);
  last_ping_ = now;
  Send("READY=1\nSTATUS=" + last_status_ + (watchdog_ ? "\nWATCHDOG=1" : ""));
}

void ServiceNotifier::Status(std::string_view status) {
  std::string line = OneLine(status);
  if (line == last_status_) return;
  last_status_ = std::move(line);
  Send("STATUS=" + last_status_);
}

void ServiceNotifier::Alive(Clock::time_point now) {
  // With an interval of 20 s a ping goes out at the first call 5 s or more after the last.
  if (!watchdog_ || now - last_ping_ < *watchdog_ / 4) return;
  last_ping_ = now;
  Send("WATCHDOG=1");
}

std::optional<std::chrono::milliseconds> ServiceNotifier::LongestSleep(
    Clock::time_point now) const {
  if (!watchdog_) return std::nullopt;
  const auto due = last_ping_ + *watchdog_ / 4;
  if (due <= now) return std::chrono::milliseconds(0);
  // Rounded up: 0.4 ms left gives 1 ms, where rounding down would give 0 and wake the loop before
  // Alive has anything to send.
  return std::chrono::ceil<std::chrono::milliseconds>(due - now);
}

void ServiceNotifier::Stopping(std::string_view status) {
  last_status_ = OneLine(status);
  Send("STOPPING=1\nSTATUS=" + last_status_);
}

std::string ServiceStatusLine(int on_air_page, std::string_view radiotext,
                              std::string_view last_result) {
  std::string line = on_air_page > 0 ? "on air: page " + std::to_string(on_air_page) + " RT \"" +
                                           std::string(radiotext) + "\""
                                     : std::string("nothing uploaded yet");
  line +=
      "; last upload: " + (last_result.empty() ? std::string("none") : std::string(last_result));
  // OneLine swaps byte for byte, so the length that is cut is the final one.
  return CutToBytes(OneLine(line), kLongestStatus);
}

}  // namespace zefr
