#include "run.h"

#include <chrono>
#include <cstring>
#include <string>

#include "common/whole_file.h"
#include "console/banner.h"
#include "data/charset.h"
#include "data/config.h"
#include "data/dump.h"
#include "data/groups.h"
#include "data/images.h"
#include "wire/bus.h"
#include "wire/timing.h"

namespace vornik {

namespace {

// The console of a run, and whether its last line is still open ("Loading..."), so that an
// error line on standard error starts on a line of its own.
struct Console {
  std::FILE* out;
  std::FILE* err;
  bool mid_line = false;

  void say(const char* text) {
    std::fputs(text, out);
    const std::size_t n = std::strlen(text);
    if (n > 0) mid_line = text[n - 1] != '\n';
  }
  // One line on `err`, after a line end on `out` when its line is open.
  void error(const std::string& line) {
    if (mid_line) std::fputs("\n", out);
    mid_line = false;
    std::fflush(out);
    std::fprintf(err, "vornik: %s\n", line.c_str());
    std::fflush(err);
  }
};

// One line naming the file and the reason; the exit status of a failed run.
int fail(Console& console, const char* what, const std::string& path, const FileError& error) {
  console.error(std::string("cannot ") + error.step + " " + what + " \"" + path +
                "\": " + error.why());
  return 1;
}

enum class LoadEnd { kCompleted, kAborted, kNoReadyPulse };

// Writes the images into the encoder in one pass, or two when `ct_mode` asks
// for clock time. An Esc, or a wait that lasted its bound, ends the passes.
LoadEnd load(LoaderConfig& config, bool direct_load, const Clock& clock, const Devices& devices,
             Link& link, PsImage& ps, RtImage& rt, Console& console, const LoaderOptions& options) {
  std::int32_t bound = 0;
  const std::string printer = std::to_string(config.printer);
  const std::string advice = ": check the cable and the encoder's power";
  ReadyWait wait;
  wait.timeout = options.ready_timeout;
  if (devices.keys_at_terminal)
    wait.notice = [&] {
      console.error("no ready pulse from the encoder on printer " + printer + " yet after " +
                    seconds_text(wait.notice_after) + " s" + advice + " (Esc gives up)");
    };
  for (;;) {
    if (config.ct_mode != 3) {
      link.write_data(config.port, 0);  // both bus lines high: idle
      console.mid_line = true;          // "Checking CPU speed..." and the count
      if (options.calibrate) {
        bound = speed(console.out, devices.seconds);
      } else {
        console.say("\nCPU speed not checked: each step timed by the clock");
        bound = step_bound(0);
      }
    }
    if (config.ct_mode < 3) console.say("\nLoading...");
    std::fflush(console.out);
    if (cekani(link, devices.keys, config.printer, wait) == ReadyEnd::kTimedOut) {
      console.error("no ready pulse from the encoder on printer " + printer + " for " +
                    seconds_text(*wait.timeout) + " s" + advice);
      return LoadEnd::kNoReadyPulse;
    }
    if (devices.keys.peek() == kEsc) {
      console.say(" ABORTED");
      return LoadEnd::kAborted;
    }
    load_images(link, config.port, bound, ps, rt);
    if (config.ct_mode != 1 && config.ct_mode != 2) return LoadEnd::kCompleted;
    config.ct_mode = 3;
    // The bit file's images go out again as they are: that path has no fields
    // to build them from.
    if (!direct_load) build_images(config, clock, ps, rt);
  }
}

int run_steps(std::span<const char* const> args, const Clock& clock, const Devices& devices,
              std::FILE* out, std::FILE* err, const LoaderOptions& options) {
  Console console{out, err};
  copyright(out);
  if (args.size() < 1 || args.size() > 2) {
    print_usage(out);
    return 0;
  }
  const bool direct_load = args.size() == 2;
  const std::string config_path = args[0];

  // Only the header, printer and port lines on the direct-load path: the bit file has the rest.
  LoaderConfig config;
  std::optional<std::size_t> short_at;
  // The descriptor that the editor passes on is the file it wrote, whatever the name is now.
  const FileError config_error =
      options.config_fd ? read_config(*options.config_fd, !direct_load, config, &short_at)
                        : read_config(config_path, !direct_load, config, &short_at);
  if (config_error) return fail(console, "configuration file", config_path, config_error);
  // Read all the same, as a file that ends early always is; but not in silence.
  if (short_at) {
    const std::string where =
        *short_at == 0 ? "is empty" : "ends in line " + std::to_string(*short_at);
    console.error("configuration file \"" + config_path + "\" " + where + ", before line " +
                  std::to_string(kAfCountLine) +
                  ": what is missing reads as zero bits, default digits and byte 255 in the texts");
  }
  if (options.charset == TextCharset::kRds) texts_to_rds(config);

  PsImage ps{};
  RtImage rt{};
  if (direct_load) {
    const std::string bit_path = args[1];
    if (const FileError error = read_bitfile(bit_path, ps, rt, devices.check_signals)) {
      return fail(console, "bit file", bit_path, error);
    }
  } else {
    build_images(config, clock, ps, rt);
    station::SweepStaleTemporaries(kDumpFile);
    // Decided before anything is written: a run that could not keep its dump loads nothing.
    if (const FileError refused = station::CheckReplaceable(kDumpFile)) {
      return fail(console, "dump file", kDumpFile, refused);
    }
  }

  bool went_out = false;  // the load reached its end, or an Esc or the timeout ended it
  bool completed = false;
  int status = 0;
  try {
    const std::unique_ptr<Link> link = devices.open_link(config.port, config.printer);
    const LoadEnd end = load(config, direct_load, clock, devices, *link, ps, rt, console, options);
    completed = end == LoadEnd::kCompleted;
    if (end == LoadEnd::kAborted) status = kStatusAborted;
    if (end == LoadEnd::kNoReadyPulse) status = kStatusNoReadyPulse;
    went_out = true;
    // What the encoder keeps is kept now: " OK" only once it is.
    link->close();
  } catch (const LinkError& error) {
    // A load that reached no encoder, or whose encoder could not keep it, must
    // not look like one that did; a load that went out still gets its dump.
    console.error(error.what());
    if (!went_out) return kStatusFailed;
    status = kStatusFailed;
    completed = false;
  }
  if (completed) console.say(" OK\n\n");

  // The dump of the images as they stand, on the configuration path only.
  if (!direct_load) {
    if (const FileError error = uloz(ps, rt)) {
      return fail(console, "dump file", kDumpFile, error);
    }
  }
  return status;
}

}  // namespace

int run(std::span<const char* const> args, const Clock& clock, const Devices& devices,
        std::FILE* out, std::FILE* err, const LoaderOptions& options) {
  const int status = run_steps(args, clock, devices, out, err, options);
  std::fflush(out);
  // No key typed during the run is left for the program that started it, the
  // Esc that ended a wait included; an endless input is left after a bound.
  constexpr int kMostKeys = 1 << 16;
  for (int taken = 0; taken < kMostKeys && devices.keys.peek(); ++taken) devices.keys.take();
  return status;
}

}  // namespace vornik
