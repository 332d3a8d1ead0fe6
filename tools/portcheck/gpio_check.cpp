/*
 * Lists the GPIO chips with the state of their lines, or watches an encoder's ready line. The
 * watch requests the lines through EncoderLines and presents the ready level as a parallel port
 * status byte, so that the same StatusWatch counts and times the pulses for both kinds of
 * connection. GpioError is caught in both functions: in the listing it costs one chip's entry, in
 * the watch it ends the run with 1.
 */
#include "gpio_check.h"

#include <unistd.h>

#include <chrono>
#include <optional>

#include "status_watch.h"
#include "stopper.h"

namespace portcheck {

using namespace std::chrono_literals;

int list_gpio(std::FILE* out, std::FILE* err, const std::string& dev) {
  const std::vector<std::string> paths = station::gpio_chip_paths(dev);
  if (paths.empty()) {
    std::fprintf(err,
                 "portcheck: no GPIO chip on this machine (%s/gpiochip*): a board's GPIO driver "
                 "or a USB GPIO adapter's gives one\n",
                 dev.c_str());
    return 1;
  }
  bool any = false;
  std::fputs("GPIO chips:\n", out);
  for (const std::string& path : paths) {
    // The try is inside the loop so that a chip that cannot be opened gets its own line and the
    // next ones are still listed.
    try {
      const station::GpioChip chip(path);
      any = true;
      std::fprintf(out, "  %s  %s  %u lines  can be opened\n", chip.shown_name().c_str(),
                   path.c_str(), chip.info().lines);
      for (unsigned offset = 0; offset < chip.info().lines; ++offset) {
        const station::GpioLineInfo line = chip.line(offset);
        std::string state = "free";
        if (line.used) {
          // A line held as an output by a consumer named "vornik" reads: in use by "vornik",
          // output. The direction is given for used lines only.
          state = line.consumer.empty() ? "in use" : "in use by \"" + line.consumer + "\"";
          state += line.output ? ", output" : ", input";
        }
        std::fprintf(out, "    line %-3u %-16s %s\n", offset,
                     line.name.empty() ? "-" : line.name.c_str(), state.c_str());
      }
    } catch (const station::GpioError& e) {
      std::fprintf(out, "  %s  cannot be opened: %s\n", path.c_str(), e.what());
    }
  }
  std::fputs(
      "The encoder's lines as CHIP:CLOCK,DATA,READY (such as gpiochip0:17,27,22): "
      "portcheck --gpio CHIP:CLOCK,DATA,READY watches them, VORNIK_GPIO gives them to vornik.\n",
      out);
  return any ? 0 : 1;
}

int watch_gpio(const station::GpioWiring& wiring, bool ready_inverted, double seconds,
               std::FILE* out, std::FILE* err) {
  try {
    // The inversion is handed over here, and the sampling below does not apply it again. A failed
    // request throws GpioError and ends in the catch with 1.
    station::EncoderLines lines(wiring, ready_inverted, "portcheck");
    Stopper stopper(STDIN_FILENO);
    const auto& names = lines.line_names();
    const std::string ready_name = "ready line " + names[station::EncoderLines::kReady];
    std::fprintf(out,
                 "Watching the %s%s of %s for %g s with the clock line %s and the data line %s "
                 "at 0 (the bus idle); Esc or Ctrl+C ends.\n",
                 ready_name.c_str(), ready_inverted ? ", inverted," : "", lines.chip_name().c_str(),
                 seconds, names[station::EncoderLines::kClock].c_str(),
                 names[station::EncoderLines::kData].c_str());
    std::fflush(out);
    // The ready line read as the port's paper end, bit 5 of its status.
    const auto status = [&lines] { return static_cast<std::uint8_t>(lines.ready() ? 0x20 : 0); };
    StatusWatch watch;
    std::optional<std::string> ended;
    const Clock::time_point start = Clock::now();
    const Clock::time_point until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (Clock::time_point now = start; now < until && !ended; now = Clock::now()) {
      watch.add(now, status());
      ended = stopper.wait(1ms);
    }
    // This last sample takes in a change during the final wait and sets the end of the measured
    // time.
    watch.add(Clock::now(), status());
    if (ended) std::fprintf(out, "Ended by %s after %.1f s.\n", ended->c_str(), watch.seconds());
    std::fprintf(out, "Encoder %s: %s\n", ready_name.c_str(),
                 watch.ready_summary(ready_inverted ? "the inverted line" : "the line").c_str());
    return watch.ready_pulses() > 0 ? 0 : 1;
  } catch (const station::GpioError& e) {
    std::fflush(out);
    std::fprintf(err, "portcheck: %s\n", e.what());
    return 1;
  }
}

}  // namespace portcheck
