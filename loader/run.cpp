#include "run.h"

#include <cstring>
#include <string>

#include "banner.h"
#include "bus.h"
#include "charset.h"
#include "config.h"
#include "dump.h"
#include "images.h"
#include "timing.h"

namespace vornik {

namespace {

// One line on `err` naming the file and the system's reason; the exit status of a failed run.
int fail(std::FILE* out, std::FILE* err, const char* what, const std::string& path,
         const FileError& error) {
  std::fflush(out);
  std::fprintf(err, "vornik: cannot %s %s \"%s\": %s\n", error.step, what, path.c_str(),
               std::strerror(error.reason));
  return 1;
}

// Writes the images into the encoder in one pass, or two when `ct_mode` asks
// for clock time; an Esc that ends a wait ends the passes.
void load(LoaderConfig& config, bool direct_load, const Clock& clock, const Devices& devices,
          Link& link, PsImage& ps, RtImage& rt, std::FILE* out) {
  std::int32_t bound = 0;
  for (;;) {
    if (config.ct_mode != 3) {
      link.write_data(config.port, 0);  // both bus lines high: idle
      bound = speed(out, devices.seconds);
    }
    if (config.ct_mode < 3) std::fputs("\nLoading...", out);
    std::fflush(out);
    cekani(link, devices.keys, config.printer);
    if (devices.keys.peek() == kEsc) {
      std::fputs(" ABORTED", out);
      return;
    }
    load_images(link, config.port, bound, ps, rt);
    if (config.ct_mode != 1 && config.ct_mode != 2) {
      std::fputs(" OK\n\n", out);
      return;
    }
    config.ct_mode = 3;
    // The bit file's images go out again as they are: that path has no fields
    // to build them from.
    if (!direct_load) build_images(config, clock, ps, rt);
  }
}

int run_steps(std::span<const char* const> args, const Clock& clock, const Devices& devices,
              std::FILE* out, std::FILE* err, const LoaderOptions& options) {
  copyright(out);
  if (args.size() < 1 || args.size() > 2) {
    print_usage(out);
    return 0;
  }
  const bool direct_load = args.size() == 2;
  const std::string config_path = args[0];

  // Only the header, printer and port lines on the direct-load path: the bit file has the rest.
  LoaderConfig config;
  if (const FileError error = read_config(config_path, !direct_load, config)) {
    return fail(out, err, "configuration file", config_path, error);
  }
  if (options.charset == TextCharset::kRds) texts_to_rds(config);

  PsImage ps{};
  RtImage rt{};
  if (direct_load) {
    const std::string bit_path = args[1];
    if (const FileError error = read_bitfile(bit_path, ps, rt, devices.check_signals)) {
      return fail(out, err, "bit file", bit_path, error);
    }
  } else {
    build_images(config, clock, ps, rt);
  }

  bool loaded = false;
  int status = 0;
  try {
    const std::unique_ptr<Link> link = devices.open_link(config.port, config.printer);
    load(config, direct_load, clock, devices, *link, ps, rt, out);
    loaded = true;
    link->close();
  } catch (const LinkError& error) {
    // A load that reached no encoder, or whose encoder could not keep it, must
    // not look like one that did; a load that went out still gets its dump.
    std::fflush(out);
    std::fprintf(err, "vornik: %s\n", error.what());
    if (!loaded) return 1;
    status = 1;
  }

  // The dump of the images as they stand, on the configuration path only.
  if (!direct_load) {
    if (const FileError error = uloz(ps, rt)) {
      return fail(out, err, "dump file", kDumpFile, error);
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
