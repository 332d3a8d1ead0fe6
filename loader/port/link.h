// The loader's only way to the encoder: the data register of a printer port,
// two of whose bits drive the encoder's memory bus, and the printer status,
// one of whose bits is the encoder's ready line (port/wiring.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "port/wiring.h"

namespace vornik {

class Link {
 public:
  virtual ~Link() = default;

  // Puts `value` on the eight data lines of the printer port whose data
  // register has the I/O address `port`; it stays there until the next write.
  // Throws LinkError when the write does not reach the port: the run then ends
  // with the reason on standard error, status 1 and no " OK".
  virtual void write_data(std::uint16_t port, std::uint8_t value) = 0;
  // The printer status of printer number `printer` (0 = first port) as the PC
  // BIOS reports it: bit 7 not busy, 6 acknowledge, 5 paper end, 4 selected,
  // 3 I/O error.
  virtual std::uint8_t read_status(std::uint16_t printer) = 0;
  // How long the wait for the ready edge sleeps between two status reads:
  // well below the width of the encoder's ready pulse (tens of milliseconds).
  virtual std::chrono::nanoseconds ready_read_interval() const {
    return std::chrono::milliseconds(1);
  }
  // Ends the run's use of the link after the last pass: what the link keeps
  // beyond the run is kept now. Throws LinkError when it cannot be.
  virtual void close() {}
};

// A link that cannot be set up, a port write or status read that failed, or
// an encoder that could not keep the load: names the device and the reason,
// for one line on standard error.
struct LinkError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Seconds as the messages about the waits for the encoder show them: "15" or "0.5".
inline std::string seconds_text(std::chrono::milliseconds time) {
  std::string text = std::to_string(time.count() / 1000);
  if (const long long rest = time.count() % 1000; rest != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03lld", rest);
    std::string digits = fraction;
    while (digits.ends_with('0')) digits.pop_back();
    text += digits;
  }
  return text;
}

}  // namespace vornik
