// What the fake devices of the tests share, each a library preloaded into a program at the
// system-call boundary (the parallel port of tests/fakeport, the GPIO chip of tests/fakegpio):
// the settings read from the environment, the real function behind a wrapped one, and the
// machine's folder with its log, the encoder's serial EEPROM kept in its memory.eep and the
// encoder's ready pulse. Its open(), open64(), openat() and stat() redirect a program's paths
// into the folder through the three functions that each fake defines (below).
//
// Everything here is hidden inside each fake's library, so that two fakes preloaded into one
// program keep their own.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <optional>
#include <string>

#include "port/eeprom.h"

#pragma GCC visibility push(hidden)

namespace fake {

using Clock = std::chrono::steady_clock;

// A whole number from the environment; none when the variable is unset, empty or not a number.
std::optional<long> setting(const char* name);

// The function that the fake's `name` stands in front of.
template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The number N of a device path `prefix`N (such as /dev/parport0), or -1.
int device_number(const char* path, const char* prefix);

// The folder of one fake machine, what it logs and the encoder that hangs on it.
class Machine {
 public:
  // The folder from `dir_variable` (without it nothing is faked), the encoder's play-out cycle
  // in milliseconds from `cycle_variable`.
  Machine(const char* dir_variable, const char* cycle_variable);

  const std::string& dir() const { return dir_; }
  bool faking() const { return !dir_.empty(); }

  // One line of the folder's log.
  [[gnu::format(printf, 2, 3)]] void log(const char* format, ...) const;

  // The encoder's memory follows its clock and data lines (true = high).
  void drive_memory(bool clock, bool data);

  // The end of a load: the breaches of the bus protocol that the memory saw are counted in
  // the log ("faults COUNT"), and the memory, when written, is kept in memory.eep.
  void finish_load();

  // Whether the encoder's ready line is active now: a twentieth of each play-out cycle.
  bool ready_now() const;

  // True once, at the operation after the `done`th, when `variable` asks for an I/O error
  // there.
  bool io_error_now(const char* variable, long done);

  // The process sends itself SIGTERM at the `done`th operation, when `variable` asks for it.
  static void terminate_at(const char* variable, long done);

 private:
  vornik::SerialEeprom& memory();

  std::string dir_;
  std::optional<vornik::SerialEeprom> eeprom_;
  bool io_error_done_ = false;
  Clock::time_point start_ = Clock::now();
  std::chrono::nanoseconds cycle_;
};

// What each fake defines for the open family and stat().
// The faked file for a path of the machine, or the path itself.
std::string redirect(const char* path);
// Whether the test refuses the open of `path` (errno set).
bool denied(const char* path);
// Notes the descriptor `fd` of `path` when it is one of the machine's devices; returns fd.
int opened(int fd, const char* path);

}  // namespace fake

#pragma GCC visibility pop
