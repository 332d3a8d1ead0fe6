// The bit-file reader on any bytes: every cell it fills holds 0 or 1, and the images' dump
// reads back as the same images.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vornik::TextReader in(std::span<const unsigned char>(data, size));
  vornik::PsImage ps{};
  vornik::RtImage rt{};
  vornik::read_bitfile(in, ps, rt);
  const auto is_bit = [](vornik::Cell cell) { return cell <= 1; };
  if (!std::all_of(ps.begin(), ps.end(), is_bit) || !std::all_of(rt.begin(), rt.end(), is_bit)) {
    __builtin_trap();
  }
  if (!std::all_of(ps.begin() + 416, ps.end(), [](vornik::Cell cell) { return cell == 0; })) {
    __builtin_trap();
  }

  const std::string dump = vornik::dump_text(ps, rt);
  vornik::TextReader dump_reader(
      std::span(reinterpret_cast<const unsigned char*>(dump.data()), dump.size()));
  vornik::PsImage ps_back{};
  vornik::RtImage rt_back{};
  vornik::read_bitfile(dump_reader, ps_back, rt_back);
  if (ps_back != ps || rt_back != rt) __builtin_trap();
  return 0;
}
