// The bit-file reader on any bytes: every cell it fills holds 0 or 1, and the images' dump
// reads back as the same images.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "data/dump.h"
#include "round_trip.h"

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

  check_dump_reads_back(ps, rt);
  return 0;
}
