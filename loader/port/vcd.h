// A value change dump of the lines as the encoder sees them: the two bus wires
// `scl` and `sda` at their line levels and the `ready` line, timescale 1 ns.
// GTKWave and PulseView open it; sigrok's I2C decoder reads scl and sda.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vornik {

class VcdTrace {
 public:
  using Clock = std::chrono::steady_clock;

  // Creates `path`, or truncates it when it is a regular file of this user's
  // (a link, a named pipe, a device or another user's file is refused); time 0 is `start`, when the
  // bus is idle (both wires high) and the ready line low. Throws LinkError when it cannot.
  VcdTrace(const std::string& path, Clock::time_point start);

  // Records the levels at `when`; only changes go into the file. Times before
  // the last recorded one count as that one. A write that fails is noted for
  // finish(): the load goes on.
  void bus(Clock::time_point when, bool scl, bool sda);
  void ready(Clock::time_point when, bool level);

  // Ends the trace with the timestamp `when` (after the last change, so that
  // a decoder sees the lines settle after the last stop) and closes the file.
  // Throws LinkError when any write to it failed. Once only.
  void finish(Clock::time_point when);

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  void change(Clock::time_point when, char id, bool level, bool& current);
  void note(int written);

  std::string path_;
  std::unique_ptr<std::FILE, Closer> file_;
  int error_ = 0;  // errno of the first write that failed
  Clock::time_point start_;
  std::int64_t last_ns_ = 0;
  bool scl_ = true;
  bool sda_ = true;
  bool ready_ = false;
};

}  // namespace vornik
