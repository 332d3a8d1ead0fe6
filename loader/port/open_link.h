// The choice of the link for a run, from the settings in the environment: VORNIK_LINK (sim,
// ppdev or gpio), VORNIK_SIM_CYCLE_MS (the simulated encoder's play-out cycle), VORNIK_TRACE
// (a VCD file of the lines), and for the GPIO link VORNIK_GPIO (the chip and its three lines)
// and VORNIK_GPIO_READY (normal or inverted).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/gpio.h"
#include "port/link.h"

namespace vornik {

enum class Backend { sim, ppdev, gpio };

struct LinkSettings {
  Backend backend = Backend::ppdev;
  std::chrono::nanoseconds cycle{};
  std::string trace;            // empty: no trace
  station::GpioWiring gpio;     // the GPIO link's chip and lines
  bool ready_inverted = false;  // the GPIO ready line is low while the encoder is ready
  // How long a claim waits for a port that another program holds; unset: until it is free.
  std::optional<std::chrono::milliseconds> claim_timeout;
};

// Whether `dev` holds any parport device.
bool machine_has_parport(const std::string& dev = "/dev");

// The settings from the values of the variables (nullptr when unset; an
// empty value counts as unset). VORNIK_LINK unset means the real port. Throws
// LinkError for a value it cannot use, and when VORNIK_LINK is unset on a
// machine without /dev/parport*: a load that reaches no encoder must not look
// like one that did. VORNIK_LINK=gpio needs VORNIK_GPIO.
LinkSettings link_settings(const char* link, const char* cycle_ms, const char* trace,
                           bool have_parport, const char* gpio = nullptr,
                           const char* gpio_ready = nullptr);

// The station's own files in the current directory, which a trace must not replace.
inline constexpr const char* kStationFiles[] = {"vornik.dat", "vornik.out", "encoder.eep",
                                                "zefr.dat"};

// Throws LinkError when `trace` names one of kStationFiles or of `run_files`, the files that
// the run reads (its configuration and bit file, under whatever names they have).
void refuse_station_file_as_trace(const std::string& trace,
                                  std::span<const std::string> run_files = {});

// Opens the link for one run at data port `port` and printer `printer`.
// The simulated encoder's reports go to `diagnostics`. A port that
// another program holds is waited for while `claim_wait` returns true (see
// ClaimWait); without it the claim waits as the driver does. The trace refuses
// `run_files` as well as the station's own. Throws LinkError.
std::unique_ptr<Link> open_link(const LinkSettings& settings, std::uint16_t port,
                                std::uint16_t printer, std::ostream& diagnostics,
                                const std::function<bool()>& claim_wait = {},
                                std::span<const std::string> run_files = {});

}  // namespace vornik
