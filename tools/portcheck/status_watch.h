// What the status lines of a printer port did while they were watched: each
// line's level, and the encoder's ready pulses on paper end.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace portcheck {

using Clock = std::chrono::steady_clock;

// A status line as the status register (PPRSTATUS) shows it.
struct StatusLine {
  const char* name;
  int pin;  // on the 25-pin connector
  std::uint8_t bit;
  bool inverted;  // the register bit is 1 while the line is low
};

inline constexpr std::array<StatusLine, 5> kStatusLines = {{
    {"busy", 11, 0x80, true},
    {"acknowledge", 10, 0x40, false},
    {"paper end", 12, 0x20, false},  // the encoder's ready line, high while ready
    {"select", 13, 0x10, false},
    {"error", 15, 0x08, false},
}};

inline constexpr std::size_t kPaperEnd = 2;

inline bool line_high(const StatusLine& line, std::uint8_t raw) {
  return ((raw & line.bit) != 0) != line.inverted;
}

class StatusWatch {
 public:
  // One read of the status register at `when`; times never go back.
  void add(Clock::time_point when, std::uint8_t raw);

  // Seconds from the first read to the last.
  double seconds() const;
  int changes(std::size_t line) const { return changes_[line]; }
  std::optional<bool> high(std::size_t line) const;  // the level when it never changed
  int ready_pulses() const { return static_cast<int>(rises_.size()); }

  // The lines' report: one line for each status line, then the ready pulses.
  std::string report() const;
  // "ready pulse every 1.751 s, 88 ms wide", or what was seen instead, where the ready
  // line is called `line`.
  std::string ready_summary(const std::string& line = "paper end") const;

 private:
  std::optional<std::uint8_t> last_;
  Clock::time_point first_time_{}, last_time_{};
  std::array<int, kStatusLines.size()> changes_{};
  std::vector<Clock::time_point> rises_;
  std::vector<Clock::duration> widths_;  // of the pulses whose rise and fall were seen
};

}  // namespace portcheck
