/*
 * Gathers timed samples of the status byte and tells from them which lines moved and how the ready
 * pulses came. add compares a sample with the one before and records changes, rises and pulse
 * widths; the other methods read those records and can be called at any point. Samples must be
 * added in order of time.
 */
#include "status_watch.h"

#include <cstdio>

namespace portcheck {
namespace {

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

double in_seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

void StatusWatch::add(Clock::time_point when, std::uint8_t raw) {
  // The first sample is only a starting point: a ready line that is already high then is no rise.
  if (!last_) {
    first_time_ = when;
  } else {
    for (std::size_t i = 0; i < kStatusLines.size(); ++i) {
      const bool was = line_high(kStatusLines[i], *last_);
      const bool now = line_high(kStatusLines[i], raw);
      if (was == now) continue;
      ++changes_[i];
      if (i != kPaperEnd) continue;
      if (now) {
        rises_.push_back(when);
      } else if (!rises_.empty()) {
        widths_.push_back(when - rises_.back());
      }
    }
  }
  last_ = raw;
  last_time_ = when;
}

double StatusWatch::seconds() const { return in_seconds(last_time_ - first_time_); }

std::optional<bool> StatusWatch::high(std::size_t line) const {
  // Empty in two cases, nothing sampled or the line has changed; report tells them apart by last_.
  if (!last_ || changes_[line] > 0) return std::nullopt;
  return line_high(kStatusLines[line], *last_);
}

std::string StatusWatch::ready_summary(const std::string& line) const {
  Clock::duration width{};
  for (const Clock::duration w : widths_) width += w;
  const std::string wide = widths_.empty()
                               ? ""
                               : format(", %.0f ms wide", in_seconds(width) * 1000 /
                                                              static_cast<double>(widths_.size()));
  if (rises_.size() >= 2) {
    // n rises enclose n - 1 periods: rises at 0.4, 1.5 and 2.6 s give 2.2 / 2 = 1.100 s. The width
    // is a mean too, over the pulses whose fall was seen.
    const double period =
        in_seconds(rises_.back() - rises_.front()) / static_cast<double>(rises_.size() - 1);
    return std::to_string(rises_.size()) + " ready pulses: ready pulse every " +
           format("%.3f s", period) + wide;
  }
  if (rises_.size() == 1) {
    return "1 ready pulse" + wide + ": watch longer (--seconds) for the period";
  }
  std::string seen = "no ready pulse in " + format("%.1f s", seconds());
  if (const std::optional<bool> level = high(kPaperEnd)) {
    seen += " (" + line + " stayed " + (*level ? "high" : "low") + ")";
  }
  return seen + ": check the cable and the encoder's power";
}

std::string StatusWatch::report() const {
  std::string text;
  for (std::size_t i = 0; i < kStatusLines.size(); ++i) {
    char head[40];
    std::snprintf(head, sizeof head, "  %-12s pin %-2d  ", kStatusLines[i].name,
                  kStatusLines[i].pin);
    text += head;
    if (const std::optional<bool> level = high(i)) {
      text += *level ? "high" : "low";
    } else if (!last_) {
      text += "not read";
    } else {
      text += "changed " + std::to_string(changes_[i]) + " times, now " +
              (line_high(kStatusLines[i], *last_) ? "high" : "low");
    }
    text += '\n';
  }
  return text + "Encoder ready line (paper end): " + ready_summary() + '\n';
}

}  // namespace portcheck
