#include "data/dump.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <span>
#include <utility>

#include "common/station_file.h"
#include "common/whole_file.h"

namespace vornik {

namespace {

constexpr std::size_t kPsCells = kPsGroups * kGroupCells;  // 416; the rest of the image is 0
// 416 + 1664 = 2080 digits fill both images; reading stops there.
constexpr std::size_t kBitCells = kPsCells + kRtGroups * kGroupCells;

void dump_groups(std::span<const Cell> image, std::size_t groups, std::string& text) {
  for (std::size_t g = 0; g < groups; ++g) {
    for (std::size_t b = 0; b < 4; ++b) {
      // Block 2 of group 1 starts at cell 104 + 52 = 156.
      const std::size_t block = g * kGroupCells + b * kBlockCells;
      for (std::size_t i = 0; i < 16; ++i) text += static_cast<char>('0' + image[block + i]);
      text += "\r\n";
      for (std::size_t i = 16; i < kBlockCells; ++i) {
        text += static_cast<char>('0' + image[block + i]);
      }
      text += "\r\n";
    }
    text += "\r\n";
  }
}

}  // namespace

std::string dump_text(const PsImage& ps, const RtImage& rt) {
  std::string text;
  dump_groups(ps, kPsGroups, text);
  text += "\r\n\r\n";
  dump_groups(rt, kRtGroups, text);
  return text;
}

FileError uloz(const PsImage& ps, const RtImage& rt) {
  return station::ReplaceWholeFile(kDumpFile, dump_text(ps, rt));
}

void read_bitfile(TextReader& in, PsImage& ps, RtImage& rt) {
  ps.fill(0);
  rt.fill(0);
  std::size_t k = 0;
  while (k < kBitCells) {
    const unsigned char c = in.take();
    // Must come before the digit test: kPastEnd is no digit, so a short input would otherwise loop
    // forever. The cells not reached stay 0.
    if (in.ended()) break;
    if (c != '0' && c != '1') continue;
    const Cell cell = c == '1' ? 1 : 0;
    if (k < kPsCells) {
      ps[k] = cell;
    } else {
      rt[k - kPsCells] = cell;
    }
    ++k;
  }
}

FileError read_bitfile(const std::string& path, PsImage& ps, RtImage& rt,
                       std::function<void()> every_block) {
  ps.fill(0);
  rt.fill(0);
  FileError error;
  station::FileDescriptor fd = station::OpenRegularFile(path, O_RDONLY, error);
  if (!fd.valid()) return error;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd.get(), "rb"), std::fclose);
  if (!file) return {"open", errno, ""};
  fd.Release();
  TextReader in(file.get(), std::move(every_block));
  read_bitfile(in, ps, rt);
  if (in.read_error() != 0) return {"read", in.read_error(), ""};
  return {};
}

}  // namespace vornik
