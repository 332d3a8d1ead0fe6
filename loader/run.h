// One run of the loader, from the banner to the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <span>

#include "console/keyboard.h"
#include "console/options.h"
#include "data/clock.h"
#include "port/link.h"

namespace vornik {

// What a run reaches beyond its files: the keyboard, the printer port and the
// system clock in whole seconds.
struct Devices {
  Keyboard& keys;
  // Opens the link to the encoder at data port `port` and printer `printer`;
  // throws LinkError.
  std::function<std::unique_ptr<Link>(std::uint16_t port, std::uint16_t printer)> open_link;
  std::function<std::time_t()> seconds;
  // Throws Interrupted when a signal that ends the run has come.
  std::function<void()> check_signals;
  // The keys come from a terminal, where an operator can be told that the
  // encoder gives no ready pulse.
  bool keys_at_terminal = false;
};

// The exit statuses of a run besides 0 (loaded, or the usage text) and 2 (an
// unusable option, decided before a run).
inline constexpr int kStatusFailed = 1;        // a file, the link or the load failed
inline constexpr int kStatusAborted = 3;       // an Esc ended the wait for the encoder
inline constexpr int kStatusNoReadyPulse = 4;  // no ready edge within --ready-timeout

// Runs the loader on the command-line arguments that follow the program name:
// "vornik (file1) [(file2)]". Console messages go to `out`, failures to `err`,
// each on a line of its own. The clock is the one that `options` chose; their
// character set applies to the configuration path. " OK" is printed only once the encoder has kept
// the load. Returns the exit status: 1 when a file could not be read, the dump
// not written, the encoder link not opened or the load not kept (a write to
// the port, or the saving of what the encoder keeps, threw LinkError),
// kStatusAborted after an Esc, kStatusNoReadyPulse when the wait lasted
// `options.ready_timeout`, else 0.
int run(std::span<const char* const> args, const Clock& clock, const Devices& devices,
        std::FILE* out, std::FILE* err, const LoaderOptions& options = {});

}  // namespace vornik
