/*
 * Turns the command line into one of four jobs: listing or watching parallel ports, or listing or
 * watching GPIO lines. run reads the options into local variables, settles help, version and usage
 * mistakes, and then uses the number of operands to choose: none lists, one watches, more is a
 * mistake. The parallel port jobs are done here by list and watch, the GPIO ones by list_gpio and
 * watch_gpio. Whatever is chosen returns the exit status, and exceptions about ports become a
 * message and status 1.
 */
#include "cli.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/parallel_port.h"
#include "gpio_check.h"
#include "ports.h"
#include "ppdev_port.h"
#include "status_watch.h"
#include "stopper.h"
#include "version.h"

namespace portcheck {
namespace {

using namespace std::chrono_literals;

// The range 0.1 to 3600 stands here, in watch_seconds and in the --seconds rule of run, and the
// default 5 is the initial value in run; a change to one has to reach the others. The exit
// statuses described are those that list, watch and their GPIO counterparts return.
constexpr const char* kUsage =
    "Usage: portcheck [--seconds S] [PORT]\n"
    "       portcheck --gpio [--seconds S] [--gpio-ready=normal|inverted] [CHIP:CLOCK,DATA,READY]\n"
    "\n"
    "Without PORT, lists the parallel ports of this machine: number, device, base\n"
    "address, whether this user can open the device (and if not, why), and which\n"
    "port the port address 888 (0x378) of a configuration selects.\n"
    "\n"
    "With PORT (its number, 0, or its device, /dev/parport0), claims that port with\n"
    "the data lines at 0, so that the encoder's bus stays idle, watches its status\n"
    "lines and reports each line's state and the encoder's ready pulses on paper\n"
    "end. Esc or Ctrl+C ends the watch early.\n"
    "\n"
    "With --gpio, the same for an encoder on three GPIO lines: without lines, lists\n"
    "the GPIO chips and their lines (name, free or in use); with the chip and its\n"
    "clock, data and ready lines (gpiochip0:17,27,22, or line names), requests them\n"
    "as vornik does, with the clock and data lines at 0, and watches the ready line.\n"
    "\n"
    "  -s, --seconds S     how long to watch, 0.1 to 3600 seconds (default 5)\n"
    "  --gpio              GPIO chips and lines instead of parallel ports\n"
    "  --gpio-ready=normal|inverted\n"
    "                      the ready line high while ready (normal, as paper end),\n"
    "                      or low (an interface that inverts it)\n"
    "  -h, --help          this text\n"
    "  -V, --version       the program's name and version\n"
    "\n"
    "Exit status: 0 when a listed port or chip can be opened, or the watch saw a\n"
    "ready pulse; 1 when not, or the port or lines cannot be used; 2 for a wrong\n"
    "command line.\n";

// The bool is the value for ready_inverted, so "inverted" gives true.
constexpr station::Choice<bool> kReadyLevels[] = {{"normal", false}, {"inverted", true}};

// Returns the status as well as printing, so that run can return its result directly.
int usage_error(std::FILE* err, const std::string& what) {
  std::fputs(station::UsageMistake("portcheck", what).c_str(), err);
  return station::kUsageStatus;
}

// A number of seconds from 0.1 to 3600.
std::optional<double> watch_seconds(std::string_view text) {
  // strtod needs a terminating null, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(copy.c_str(), &end);
  // The end pointer must have reached the terminator, so "5" passes and "5s" does not. The finite
  // check is needed for "nan", which strtod accepts and which would slip through both range
  // comparisons, as they are false for it.
  if (copy.empty() || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds < 0.1 ||
      seconds > 3600) {
    return std::nullopt;
  }
  return seconds;
}

// The device of a port given as a number or as /dev/parportN.
std::optional<std::string> device_of(const std::string& port) {
  if (station::IsPortNumber(port)) return "/dev/parport" + std::to_string(std::stoi(port));
  // "/dev/parport" is 12 characters long, so the size check asks for at least one character after
  // it and the search from 12 asks that they all be digits: "/dev/parport0" passes, "/dev/parport"
  // and "/dev/parport0x" do not.
  if (port.rfind("/dev/parport", 0) == 0 && port.size() > 12 &&
      port.find_first_not_of("0123456789", 12) == std::string::npos) {
    return port;
  }
  return std::nullopt;
}

int list(std::FILE* out, std::FILE* err) {
  try {
    const std::vector<PortInfo> ports = list_ports(Paths{});
    std::fputs(listing(ports).c_str(), out);
    const bool any =
        std::any_of(ports.begin(), ports.end(), [](const PortInfo& port) { return port.can_open; });
    // One port that opens is enough for 0, even if others were refused. An empty list gives 1.
    return any ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(err, "portcheck: no parallel port: %s\n", e.what());
    return 1;
  }
}

// Claims the port, samples its status about once a millisecond into a StatusWatch until the time
// is up or the user ends it, then prints the report. The status is 0 as soon as one rise of the
// ready line was seen.
int watch(const std::string& device, double seconds, std::FILE* out, std::FILE* err) {
  try {
    PpdevPort port(device);
    Stopper stopper(STDIN_FILENO);
    std::optional<std::string> ended;
    const bool claimed = port.claim(
        [&] {
          std::fprintf(out, "%s is held by another program: waiting for it (Esc or Ctrl+C ends)\n",
                       device.c_str());
          // The wait that follows may be long, so the message must not stay in the buffer.
          std::fflush(out);
        },
        [&] {
          // The zero wait leaves the pacing to the claim's own polling. What ended the wait is
          // kept in `ended`, which the message after a failed claim reads.
          ended = stopper.wait(0ms);
          return !ended;
        });
    if (!claimed) {
      std::fprintf(err, "portcheck: %s: not claimed: the wait for it was ended by %s\n",
                   device.c_str(), ended->c_str());
      return 1;
    }
    std::fprintf(out,
                 "Watching %s for %g s with the data lines at 0 (the bus idle); Esc or Ctrl+C "
                 "ends.\n",
                 device.c_str(), seconds);
    std::fflush(out);
    StatusWatch lines;
    const Clock::time_point start = Clock::now();
    const Clock::time_point until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The 1 ms wait both paces the sampling and notices the user's wish to stop. A pulse that
    // rises and falls between two samples is not seen.
    for (Clock::time_point now = start; now < until && !ended; now = Clock::now()) {
      lines.add(now, port.status());
      ended = stopper.wait(1ms);
    }
    // One more sample closes the watch, so that a change during the last wait counts and the
    // measured time reaches the end.
    lines.add(Clock::now(), port.status());
    if (ended) std::fprintf(out, "Ended by %s after %.1f s.\n", ended->c_str(), lines.seconds());
    std::fprintf(out, "Status lines of %s:\n%s", device.c_str(), lines.report().c_str());
    return lines.ready_pulses() > 0 ? 0 : 1;
  } catch (const PortError& e) {
    // Flushing the report's stream first keeps the error after the text already printed when both
    // go to the same place.
    std::fflush(out);
    std::fprintf(err, "portcheck: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
  double seconds = 5;
  bool help = false;
  bool version = false;
  bool gpio = false;
  // Stays empty when the option is not given, which is how --gpio-ready without --gpio is noticed,
  // even with the value normal.
  std::optional<bool> ready_inverted;
  const station::OptionRule rules[] = {
      {"seconds", 's', "a number of seconds from 0.1 to 3600",
       [&](std::string_view value) {
         const std::optional<double> given = watch_seconds(value);
         if (given) seconds = *given;
         return given.has_value();
       }},
      station::FlagRule("gpio", 0, gpio),
      {"gpio-ready", 0, station::Alternatives<bool>(kReadyLevels),
       [&](std::string_view value) {
         ready_inverted = station::Chosen<bool>(kReadyLevels, value);
         return ready_inverted.has_value();
       }},
      station::FlagRule("help", 'h', help, true),
      station::FlagRule("version", 'V', version, true),
  };
  // With an argc of 0 there is no program name to skip, and the range is empty.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const station::ReadArguments read = station::ReadOptions(args, rules);
  if (!read.mistake.empty()) return usage_error(err, read.mistake);
  if (help) {
    std::fputs(kUsage, out);
    return 0;
  }
  if (version) {
    std::fprintf(out, "portcheck %s\n", STATION_VERSION);
    return 0;
  }
  const std::vector<std::string>& ports = read.operands;
  if (gpio) {
    if (ports.size() > 1) return usage_error(err, "one set of GPIO lines at a time");
    if (ports.empty()) return list_gpio(out, err);
    const std::optional<station::GpioWiring> wiring = station::parse_gpio_wiring(ports.front());
    if (!wiring) {
      return usage_error(err, "'" + ports.front() +
                                  "' is not GPIO lines: give the chip and its clock, data and "
                                  "ready lines, CHIP:CLOCK,DATA,READY (gpiochip0:17,27,22)");
    }
    return watch_gpio(*wiring, ready_inverted.value_or(false), seconds, out, err);
  }
  // Reached only without --gpio, because each path of the branch above returns.
  if (ready_inverted) return usage_error(err, "--gpio-ready goes with --gpio");
  if (ports.size() > 1) return usage_error(err, "one port at a time");
  if (ports.empty()) return list(out, err);
  const std::optional<std::string> device = device_of(ports.front());
  if (!device) {
    return usage_error(
        err,
        "'" + ports.front() + "' is not a port: give its number (0) or its device (/dev/parport0)");
  }
  return watch(*device, seconds, out, err);
}

}  // namespace portcheck
