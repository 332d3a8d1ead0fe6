// The configuration reader on any bytes, both ways it is called; then the groups it gives, their
// dump, and the dump read back as a bit file, which must give the same images.
#include <cstddef>
#include <cstdint>
#include <span>

#include "data/config.h"
#include "data/dump.h"
#include "data/groups.h"
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);

  vornik::TextReader first_lines(bytes);
  const vornik::LoaderConfig head = vornik::read_config(first_lines, false);
  vornik::TextReader all_lines(bytes);
  const vornik::LoaderConfig config = vornik::read_config(all_lines, true);
  if (head.ct_mode != config.ct_mode || head.printer != config.printer ||
      head.port != config.port) {
    __builtin_trap();
  }

  const auto date = [] { return vornik::Date{2024, 3, 1}; };
  const auto time = [] { return vornik::TimeOfDay{12, 34}; };
  const vornik::Clock clock{date, time};
  vornik::PsImage ps{};
  vornik::RtImage rt{};
  vornik::build_images(config, clock, ps, rt);
  check_dump_reads_back(ps, rt);
  return 0;
}
