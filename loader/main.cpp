#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "console/keyboard.h"
#include "console/options.h"
#include "console/signals.h"
#include "data/clock.h"
#include "port/open_link.h"
#include "run.h"

namespace {

// The value of an option given on the command line, else of the environment variable it
// stands in for; nullptr for neither.
const char* given(const std::optional<std::string>& option, const char* variable) {
  return option ? option->c_str() : std::getenv(variable);
}

}  // namespace

int main(int argc, char** argv) {
  const vornik::CommandLine command = vornik::parse_command_line(
      std::span<const char* const>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (command.action) {
    case vornik::CommandLine::Action::kHelp:
      vornik::print_help(stdout);
      return 0;
    case vornik::CommandLine::Action::kVersion:
      vornik::print_version(stdout);
      return 0;
    case vornik::CommandLine::Action::kBad:
      std::fputs(station::UsageMistake("vornik", command.error).c_str(), stderr);
      return station::kUsageStatus;
    case vornik::CommandLine::Action::kRun:
      break;
  }
  std::vector<const char*> files;
  for (const std::string& file : command.files) files.push_back(file.c_str());
  const vornik::Clock clock = command.options.clock == vornik::ClockTime::kUtc
                                  ? vornik::utc_clock([] { return std::time(nullptr); })
                                  : vornik::system_clock();
  try {
    // Made first and ended last: a signal ends the process only after the
    // port and the terminal are put right.
    const vornik::SignalGuard signals;
    vornik::ConsoleKeyboard keys(STDIN_FILENO, &signals);
    const vornik::Devices devices{
        keys,
        [&keys, &command](std::uint16_t port, std::uint16_t printer) {
          const vornik::LoaderOptions& options = command.options;
          vornik::LinkSettings settings = vornik::link_settings(
              given(options.link, "VORNIK_LINK"), std::getenv("VORNIK_SIM_CYCLE_MS"),
              std::getenv("VORNIK_TRACE"), vornik::machine_has_parport(),
              given(options.gpio, "VORNIK_GPIO"), given(options.gpio_ready, "VORNIK_GPIO_READY"));
          // A bounded wait for the encoder is bounded for a port that another program holds too.
          settings.claim_timeout = options.ready_timeout;
          // While another program holds the port: keys other than Esc are
          // dropped, Esc gives up, a signal ends the run (the keyboard checks).
          const auto claim_wait = [&keys] {
            for (int taken = 0; taken < 16 && keys.peek() && keys.peek() != vornik::kEsc; ++taken) {
              keys.take();
            }
            return keys.peek() != vornik::kEsc;
          };
          return vornik::open_link(settings, port, printer, std::cerr, claim_wait, command.files);
        },
        [&signals] {
          signals.check();
          return std::time(nullptr);
        },
        [&signals] { signals.check(); }, ::isatty(STDIN_FILENO) == 1};
    return vornik::run(files, clock, devices, stdout, stderr, command.options);
  } catch (const vornik::Interrupted& interrupted) {
    vornik::end_by_signal(interrupted.signal);
  }
}
