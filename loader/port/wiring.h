// How the encoder hangs on the printer port, the one place that says it: bits 5 and 6 of the
// data register pull the memory bus's two lines low, and the paper-end bit of the status is
// the encoder's ready line.
//
// Port value  data line  clock line
//      0        high       high
//     32        high       low
//     64        low        high
//     96        low        low
#pragma once

#include <cstdint>

namespace vornik {

// A 1 in bit 5 of the data register pulls the clock line low, a 1 in bit 6 the data line.
inline constexpr std::uint8_t kClockLowBit = 0x20;
inline constexpr std::uint8_t kDataLowBit = 0x40;
// Status bit 5, the paper-end line: set while the encoder is ready.
inline constexpr std::uint8_t kReadyBit = 0x20;

// The levels of the memory bus's two lines, true = high.
struct BusLines {
  bool data = true;
  bool clock = true;
};

// Both lines released: the idle bus.
inline constexpr BusLines kBusIdle{.data = true, .clock = true};

// The data register value that puts the lines at `lines`, every other bit 0.
constexpr std::uint8_t port_value(BusLines lines) {
  return static_cast<std::uint8_t>((lines.data ? 0 : kDataLowBit) |
                                   (lines.clock ? 0 : kClockLowBit));
}

// The line levels that the data register value `value` leaves on the bus.
constexpr BusLines bus_lines(std::uint8_t value) {
  return {.data = (value & kDataLowBit) == 0, .clock = (value & kClockLowBit) == 0};
}

// Whether the printer status `status` shows the encoder's ready line set.
constexpr bool ready_line(std::uint8_t status) { return (status & kReadyBit) != 0; }

}  // namespace vornik
