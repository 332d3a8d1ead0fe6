// What the editor's benchmarks measure of a running process: the processor time it has used,
// and the median of a run of timings.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// Processor time (user + system) the process has used so far, in seconds: the scheduler's
// nanosecond count where the kernel keeps it, else the user and system clock ticks.
inline double ProcessorSeconds(pid_t pid) {
  unsigned long long nanoseconds = 0;
  if (std::ifstream("/proc/" + std::to_string(pid) + "/schedstat") >> nanoseconds) {
    return static_cast<double>(nanoseconds) / 1e9;
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) return 0;
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace bench
