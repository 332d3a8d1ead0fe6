#include "port/gpio_link.h"

#include "port/wiring.h"

namespace vornik {

GpioLink::GpioLink(const station::GpioWiring& wiring, bool ready_inverted, const std::string& dev) {
  try {
    lines_ = std::make_unique<station::EncoderLines>(wiring, ready_inverted, "vornik", dev);
  } catch (const station::GpioError& error) {
    throw LinkError(error.what());
  }
}

GpioLink::~GpioLink() {
  if (idle_) return;
  try {
    lines_->set(false, false);
  } catch (const station::GpioError&) {
    // The lines are released below either way.
  }
}

void GpioLink::write_data(std::uint16_t, std::uint8_t value) {
  // A 1 in the register's bit puts its line high, as on the port's data pin.
  const bool clock = (value & kClockLowBit) != 0;
  const bool data = (value & kDataLowBit) != 0;
  idle_ = false;  // a set that fails may or may not have reached the lines
  try {
    lines_->set(clock, data);
  } catch (const station::GpioError& error) {
    throw LinkError(error.what());
  }
  idle_ = !clock && !data;
}

std::uint8_t GpioLink::read_status(std::uint16_t) {
  try {
    return lines_->ready() ? kReadyBit : 0;
  } catch (const station::GpioError& error) {
    throw LinkError(error.what());
  }
}

}  // namespace vornik
