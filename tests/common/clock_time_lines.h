// The clock-time lines that rdsdecode may print for a load between two moments: the loader
// sends the PC's local time with offset 0, so one line for each minute from the one of `before`
// to `after`.
#pragma once

#include <ctime>
#include <string>
#include <vector>

inline std::vector<std::string> ClockTimeLinesBetween(std::time_t before, std::time_t after) {
  std::vector<std::string> lines;
  for (std::time_t t = before - before % 60; t <= after; t += 60) {
    std::tm local{};
    localtime_r(&t, &local);
    char line[64];
    std::strftime(line, sizeof line, "CT      %Y-%m-%d %H:%M UTC, local offset +00:00", &local);
    lines.emplace_back(line);
  }
  return lines;
}
