// The configuration reader on any bytes, both ways it is called; then the groups it gives, their
// dump, and the dump read back as a bit file, which must give the same images.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "config.h"
#include "dump.h"
#include "groups.h"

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

  const vornik::Clock clock{[] {
                              return vornik::Date{2024, 3, 1};
                            },
                            [] {
                              return vornik::TimeOfDay{12, 34};
                            }};
  vornik::PsImage ps{};
  vornik::RtImage rt{};
  vornik::build_images(config, clock, ps, rt);
  const std::string dump = vornik::dump_text(ps, rt);

  vornik::TextReader dump_reader(
      std::span(reinterpret_cast<const unsigned char*>(dump.data()), dump.size()));
  vornik::PsImage ps_back{};
  vornik::RtImage rt_back{};
  vornik::read_bitfile(dump_reader, ps_back, rt_back);
  if (ps_back != ps || rt_back != rt) __builtin_trap();
  return 0;
}
