/*
 * Turns the values of the environment variables into a LinkSettings and that into an open Link.
 * link_settings only checks and parses, so a bad value ends the run before a device is touched.
 * open_link then refuses a trace that names one of the run's own files, opens the chosen backend,
 * and creates the trace last. A ppdev or GPIO link is wrapped so that its traffic passes through
 * the trace, while the simulated link takes the trace itself.
 */
#include "port/open_link.h"

#include <charconv>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <system_error>

#include "port/gpio_link.h"
#include "port/ppdev.h"
#include "port/sim_link.h"
#include "port/vcd.h"
#include "port/wiring.h"

namespace vornik {
namespace {

bool set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

bool machine_has_parport(const std::string& dev) {
  std::error_code error;
  // A directory that cannot be opened or read further ends the loop through the error code instead
  // of an exception; unless a match came first, the answer is then false.
  for (std::filesystem::directory_iterator it(dev, error), end; !error && it != end;
       it.increment(error)) {
    // Searching backwards from position 0 can match only at the start of the name: parport0
    // counts, xparport0 does not.
    if (it->path().filename().string().rfind("parport", 0) == 0) return true;
  }
  return false;
}

LinkSettings link_settings(const char* link, const char* cycle_ms, const char* trace,
                           bool have_parport, const char* gpio, const char* gpio_ready) {
  LinkSettings settings;
  // The check for a device applies only when nothing was chosen. An explicit ppdev skips it, and a
  // missing port then shows when the link is opened.
  if (!set(link)) {
    if (!have_parport) {
      throw LinkError(
          "no parallel port device (/dev/parport*) on this machine: load the ppdev module "
          "(sudo modprobe ppdev) and join the lp group, or set VORNIK_LINK=sim for the "
          "simulated encoder");
    }
    settings.backend = Backend::ppdev;
  } else if (std::string_view(link) == "sim") {
    settings.backend = Backend::sim;
  } else if (std::string_view(link) == "ppdev") {
    settings.backend = Backend::ppdev;
  } else if (std::string_view(link) == "gpio") {
    settings.backend = Backend::gpio;
  } else {
    throw LinkError("VORNIK_LINK=" + std::string(link) + ": must be sim, ppdev or gpio");
  }

  // The GPIO values are looked at for this backend only, so an unusable VORNIK_GPIO left in the
  // environment does not stop a run on another link.
  if (settings.backend == Backend::gpio) {
    const std::string form(station::kGpioWiringForm);
    if (!set(gpio)) {
      throw LinkError("the GPIO link needs the chip and its three lines, VORNIK_GPIO=" + form +
                      " or --gpio=" + form +
                      " (such as gpiochip0:17,27,22; portcheck --gpio lists them)");
    }
    const std::optional<station::GpioWiring> wiring = station::parse_gpio_wiring(gpio);
    if (!wiring) {
      throw LinkError("VORNIK_GPIO=" + std::string(gpio) + ": must be " + form +
                      ", the chip and its clock, data and ready lines by number or name "
                      "(such as gpiochip0:17,27,22)");
    }
    settings.gpio = *wiring;
    if (set(gpio_ready) && std::string_view(gpio_ready) == "inverted") {
      settings.ready_inverted = true;
    } else if (set(gpio_ready) && std::string_view(gpio_ready) != "normal") {
      throw LinkError("VORNIK_GPIO_READY=" + std::string(gpio_ready) +
                      ": must be normal (the ready line high while ready) or inverted");
    }
  }

  // Parsed whatever the backend, so a bad cycle value ends a ppdev or GPIO run as well.
  settings.cycle = kEncoderCycle;
  if (set(cycle_ms)) {
    const std::string_view text(cycle_ms);
    long ms = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    // The end test rejects text after the number: 250ms parses as 250 but stops at the m. A number
    // too large for long sets the error, and 0 fails the range.
    if (error != std::errc() || end != text.data() + text.size() || ms < 1 || ms > 3'600'000) {
      throw LinkError("VORNIK_SIM_CYCLE_MS=" + std::string(text) +
                      ": must be a whole number of milliseconds from 1 to 3600000");
    }
    settings.cycle = std::chrono::milliseconds(ms);
  }
  if (set(trace)) settings.trace = trace;
  return settings;
}

namespace {

// The lines of a real port as the loader drives and reads them, into a trace.
class TracedLink final : public Link {
 public:
  TracedLink(std::unique_ptr<Link> link, std::unique_ptr<VcdTrace> trace)
      : link_(std::move(link)), trace_(std::move(trace)) {}
  void write_data(std::uint16_t port, std::uint8_t value) override {
    // The write goes first: if it throws, the trace gets no level that may not have reached the
    // lines.
    link_->write_data(port, value);
    const BusLines lines = bus_lines(value);
    trace_->bus(VcdTrace::Clock::now(), lines.clock, lines.data);
  }
  std::uint8_t read_status(std::uint16_t printer) override {
    const std::uint8_t status = link_->read_status(printer);
    trace_->ready(VcdTrace::Clock::now(), ready_line(status));
    return status;
  }
  // Passed on because the base class would otherwise answer with its own 1 ms in place of the
  // wrapped link's interval.
  std::chrono::nanoseconds ready_read_interval() const override {
    return link_->ready_read_interval();
  }
  void close() override {
    // The link closes before the trace is finished; if closing throws, finish is not called here.
    link_->close();
    trace_->finish(VcdTrace::Clock::now());
  }

 private:
  std::unique_ptr<Link> link_;
  std::unique_ptr<VcdTrace> trace_;
};

}  // namespace

void refuse_station_file_as_trace(const std::string& trace,
                                  std::span<const std::string> run_files) {
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(trace, error);
  const auto refuse_if_same = [&](const std::string& name) {
    std::error_code other;
    // Two tests, since either can miss a match. Comparing resolved paths also works for files that
    // do not exist yet, while equivalent finds one existing file under two names, such as a hard
    // link. A name that cannot be resolved counts as different in the first test.
    const bool same =
        (!error && wanted == std::filesystem::weakly_canonical(name, other) && !other) ||
        std::filesystem::equivalent(trace, name, other);
    if (same) {
      throw LinkError("VORNIK_TRACE=" + trace + ": is the station's " + name +
                      "; name another file for the trace");
    }
  };
  for (const char* name : kStationFiles) refuse_if_same(name);
  for (const std::string& name : run_files) refuse_if_same(name);
}

std::unique_ptr<Link> open_link(const LinkSettings& settings, std::uint16_t port,
                                std::uint16_t printer, std::ostream& diagnostics,
                                const std::function<bool()>& claim_wait,
                                std::span<const std::string> run_files) {
  if (!settings.trace.empty()) refuse_station_file_as_trace(settings.trace, run_files);
  // The trace is made only once everything the run reads has been read, the
  // encoder's memory included.
  const auto trace = [&] {
    return std::make_unique<VcdTrace>(settings.trace, VcdTrace::Clock::now());
  };
  if (settings.backend == Backend::ppdev || settings.backend == Backend::gpio) {
    std::unique_ptr<Link> link;
    if (settings.backend == Backend::ppdev) {
      link = std::make_unique<PpdevLink>(
          port, printer, PpdevPaths{}, ClaimWait{&diagnostics, claim_wait, settings.claim_timeout});
    } else {
      link = std::make_unique<GpioLink>(settings.gpio, settings.ready_inverted);
    }
    if (settings.trace.empty()) return link;
    return std::make_unique<TracedLink>(std::move(link), trace());
  }
  auto link = std::make_unique<SimLink>(kEncoderMemoryFile, settings.cycle, nullptr, diagnostics);
  // The pointer keeps the type SimLink up to here because Link has no trace_to; the return
  // converts it.
  if (!settings.trace.empty()) link->trace_to(trace());
  return link;
}

}  // namespace vornik
