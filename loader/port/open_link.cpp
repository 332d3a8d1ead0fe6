#include "port/open_link.h"

#include <charconv>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <system_error>

#include "port/ppdev.h"
#include "port/sim_link.h"
#include "port/vcd.h"

namespace vornik {
namespace {

bool set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

bool machine_has_parport(const std::string& dev) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dev, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().rfind("parport", 0) == 0) return true;
  }
  return false;
}

LinkSettings link_settings(const char* link, const char* cycle_ms, const char* trace,
                           bool have_parport) {
  LinkSettings settings;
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
  } else {
    throw LinkError("VORNIK_LINK=" + std::string(link) + ": must be sim or ppdev");
  }

  settings.cycle = kEncoderCycle;
  if (set(cycle_ms)) {
    const std::string_view text(cycle_ms);
    long ms = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (error != std::errc() || end != text.data() + text.size() || ms < 1 || ms > 3'600'000) {
      throw LinkError("VORNIK_SIM_CYCLE_MS=" + std::string(text) +
                      ": must be a whole number of milliseconds from 1 to 3600000");
    }
    settings.cycle = std::chrono::milliseconds(ms);
  }
  if (set(trace)) settings.trace = trace;
  return settings;
}

std::unique_ptr<Link> open_link(const LinkSettings& settings, std::uint16_t port,
                                std::uint16_t printer, std::ostream& diagnostics) {
  std::unique_ptr<VcdTrace> trace;
  if (!settings.trace.empty()) {
    trace = std::make_unique<VcdTrace>(settings.trace, VcdTrace::Clock::now());
  }
  if (settings.backend == Backend::ppdev) {
    return std::make_unique<PpdevLink>(port, printer, std::move(trace));
  }
  return std::make_unique<SimLink>(kEncoderMemoryFile, settings.cycle, std::move(trace),
                                   diagnostics);
}

}  // namespace vornik
