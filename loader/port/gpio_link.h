// The encoder on three GPIO lines of one chip (a single-board computer's header, a USB GPIO
// adapter) in place of a printer port: the clock and data outputs take the levels of the data
// register's bits 5 and 6 at every write (1 = high, which pulls the bus line low through the
// encoder's port interface, as the port's data pins do), and the ready input is read as the
// paper-end line.
#pragma once

#include <memory>
#include <string>

#include "common/gpio.h"
#include "port/link.h"

namespace vornik {

class GpioLink final : public Link {
 public:
  // Requests the three lines with the outputs at 0, the idle bus. Throws LinkError naming the
  // chip or line and the reason.
  GpioLink(const station::GpioWiring& wiring, bool ready_inverted, const std::string& dev = "/dev");
  // Leaves the outputs at 0 and releases the lines.
  ~GpioLink() override;
  GpioLink(const GpioLink&) = delete;
  GpioLink& operator=(const GpioLink&) = delete;

  // The lines have no port address nor printer number: `port` and `printer` are not used.
  // A set or read that the driver refuses throws LinkError naming the chip and lines.
  void write_data(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t read_status(std::uint16_t printer) override;

 private:
  std::unique_ptr<station::EncoderLines> lines_;
  bool idle_ = true;  // false from a write that left or may have left a line at 1
};

}  // namespace vornik
