#include "run.h"

#include <cstring>
#include <string>

#include "banner.h"
#include "config.h"
#include "dump.h"
#include "images.h"

namespace vornik {

namespace {

void print_usage(std::FILE* out) {
  std::fputs("\nUsage: vornik (file1) [(file2)]\n\n", out);
  std::fputs("       (file1) - configuration file\n", out);
  std::fputs("       (file2) - rds data file for direct loading\n\n", out);
}

// One line on `err` naming the file and the system's reason; the exit status of a failed run.
int fail(std::FILE* out, std::FILE* err, const char* what, const std::string& path,
         const FileError& error) {
  std::fflush(out);
  std::fprintf(err, "vornik: cannot %s %s \"%s\": %s\n", error.step, what, path.c_str(),
               std::strerror(error.reason));
  return 1;
}

}  // namespace

int run(std::span<const char* const> args, const Clock& clock, std::FILE* out, std::FILE* err) {
  copyright(out);
  if (args.size() < 1 || args.size() > 2) {
    print_usage(out);
    std::fflush(out);
    return 0;
  }
  const bool direct_load = args.size() == 2;
  const std::string config_path = args[0];

  // Only the header, printer and port lines on the direct-load path: the bit file has the rest.
  LoaderConfig config;
  if (const FileError error = read_config(config_path, !direct_load, config)) {
    return fail(out, err, "configuration file", config_path, error);
  }

  PsImage ps{};
  RtImage rt{};
  if (direct_load) {
    const std::string bit_path = args[1];
    if (const FileError error = read_bitfile(bit_path, ps, rt)) {
      return fail(out, err, "bit file", bit_path, error);
    }
  } else {
    build_images(config, clock, ps, rt);
  }

  // The dump of the images as they stand, on the configuration path only.
  if (!direct_load) {
    if (const FileError error = uloz(ps, rt)) {
      return fail(out, err, "dump file", kDumpFile, error);
    }
  }
  std::fflush(out);
  return 0;
}

}  // namespace vornik
