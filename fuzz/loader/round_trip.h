// Both fuzz targets end the same way: the dump of the images must read back as the same images.
#pragma once

#include <span>
#include <string>

#include "data/dump.h"

inline void check_dump_reads_back(const vornik::PsImage& ps, const vornik::RtImage& rt) {
  const std::string dump = vornik::dump_text(ps, rt);
  vornik::TextReader in(
      std::span(reinterpret_cast<const unsigned char*>(dump.data()), dump.size()));
  vornik::PsImage ps_back{};
  vornik::RtImage rt_back{};
  vornik::read_bitfile(in, ps_back, rt_back);
  if (ps_back != ps || rt_back != rt) __builtin_trap();
}
