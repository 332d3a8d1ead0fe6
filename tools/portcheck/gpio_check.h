// portcheck for an encoder on GPIO lines: the machine's GPIO chips with their lines, and a
// watch of the encoder's ready line with its clock and data lines held at 0 (the bus idle).
#pragma once

#include <cstdio>
#include <string>

#include "common/gpio.h"

namespace portcheck {

// Lists the chips in `dev` and their lines (name, free or in use and by whom). Returns 0 when
// a chip can be opened, else 1.
int list_gpio(std::FILE* out, std::FILE* err, const std::string& dev = "/dev");

// Requests the three lines as the loader does and watches the ready line for `seconds` (Esc
// or a signal ends it sooner). Returns 0 when ready pulses came, else 1.
int watch_gpio(const station::GpioWiring& wiring, bool ready_inverted, double seconds,
               std::FILE* out, std::FILE* err);

}  // namespace portcheck
