#include "data/groups.h"

#include <array>
#include <cstddef>
#include <span>

#include "data/cells.h"
#include "data/checkword.h"

namespace vornik {

namespace {

// Segment addresses, row g holding g most significant bit first.
// clang-format off
constexpr std::array<std::array<Cell, 2>, kPsGroups> kPsSegments = {{
    {0, 0}, {0, 1}, {1, 0}, {1, 1}}};
constexpr std::array<std::array<Cell, 4>, kRtGroups> kRtSegments = {{
    {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 1, 1},
    {0, 1, 0, 0}, {0, 1, 0, 1}, {0, 1, 1, 0}, {0, 1, 1, 1},
    {1, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 1, 0}, {1, 0, 1, 1},
    {1, 1, 0, 0}, {1, 1, 0, 1}, {1, 1, 1, 0}, {1, 1, 1, 1}}};
// clang-format on

constexpr unsigned kGroupType0 = 0b0000;
constexpr unsigned kGroupType2 = 0b0010;
constexpr unsigned kGroupType4 = 0b0100;
constexpr unsigned kVersionA = 0;

constexpr std::size_t kBlock1 = 0;
constexpr std::size_t kBlock2 = 1;
constexpr std::size_t kBlock3 = 2;
constexpr std::size_t kBlock4 = 3;

// The part of block 2 that every group starts with: the group type, version A, TP and PTY.
void put_block2_start(std::span<Cell> b2, unsigned group_type, const LoaderConfig& config) {
  put_bits(b2, 0, 4, group_type);
  put_bits(b2, 4, 1, kVersionA);
  b2[5] = config.tp;
  put_cells(b2, 6, config.pty_bits);
}

// Fills blocks 1 to 3; block 4 is left for the PS characters that build_images puts in later.
void put_ps_group(const LoaderConfig& config, std::size_t g, std::span<Cell> ps) {
  put_cells(info_word(ps, g, kBlock1), 0, config.pi_bits);

  const auto b2 = info_word(ps, g, kBlock2);
  put_block2_start(b2, kGroupType0, config);
  b2[11] = config.ta;
  b2[12] = config.ms;
  // The DI bits are spread over the four groups, one in each, beside the segment address that
  // tells which one it is.
  b2[13] = config.di_bits[g];
  put_cells(b2, 14, kPsSegments[g]);

  put_cells(info_word(ps, g, kBlock3), 0, config.af_words[g]);
}

// Fills blocks 1 and 2 only; blocks 3 and 4 get the radiotext afterwards.
void put_rt_group(const LoaderConfig& config, std::size_t g, std::span<Cell> rt) {
  put_cells(info_word(rt, g, kBlock1), 0, config.pi_bits);

  const auto b2 = info_word(rt, g, kBlock2);
  put_block2_start(b2, kGroupType2, config);
  b2[11] = config.ab_flag;
  put_cells(b2, 12, kRtSegments[g]);
}

// Two characters into one information word; a byte's bit 7 goes first.
void put_chars(std::span<Cell, kInfoCells> word, unsigned char first, unsigned char second) {
  put_bits(word, 0, 8, first);
  put_bits(word, 8, 8, second);
}

// Blocks 2 to 4 of a type 4A group (IEC 62106, clock time and date).
std::array<Cell, 3 * kInfoCells> clock_time_words(const LoaderConfig& config, const Clock& clock) {
  std::array<Cell, 3 * kInfoCells> words{};
  const std::span<Cell> b2 = std::span(words).subspan(0, kInfoCells);
  const std::span<Cell> b3 = std::span(words).subspan(kInfoCells, kInfoCells);
  const std::span<Cell> b4 = std::span(words).subspan(2 * kInfoCells, kInfoCells);

  const unsigned long mjd = static_cast<unsigned long>(modified_julian_day(clock.date()));
  put_block2_start(b2, kGroupType4, config);
  put_bits(b2, 14, 2, mjd >> 15);
  put_bits(b3, 0, 15, mjd);

  const TimeOfDay now = clock.time();
  const auto hour = static_cast<unsigned long>(now.hour);
  put_bits(b3, 15, 1, hour >> 4);
  put_bits(b4, 0, 4, hour);
  put_bits(b4, 4, 6, static_cast<unsigned long>(now.minute));

  const int offset = clock.offset_half_hours ? clock.offset_half_hours() : 0;
  b4[10] = offset < 0 ? Cell{1} : Cell{0};  // sense: 1 west of UTC
  put_bits(b4, 11, 5, static_cast<unsigned long>(offset < 0 ? -offset : offset));
  return words;
}

}  // namespace

long modified_julian_day(const Date& date) {
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year. For 1 January 2000, l is 1 and the sum is 14956 + 1 + 36159 + 428
  // = 51544.
  const int l = date.month == 1 || date.month == 2 ? 1 : 0;
  const int y = date.year - 1900;
  return 14956 + date.day + static_cast<long>((y - l) * 365.25) +
         static_cast<long>((date.month + 1 + 12 * l) * 30.6001);
}

void build_images(const LoaderConfig& config, const Clock& clock, PsImage& ps, RtImage& rt) {
  ps.fill(0);
  for (std::size_t g = 0; g < kPsGroups; ++g) put_ps_group(config, g, ps);
  rt.fill(0);
  for (std::size_t g = 0; g < kRtGroups; ++g) put_rt_group(config, g, rt);

  for (std::size_t g = 0; g < kPsGroups; ++g) {
    put_chars(info_word(ps, g, kBlock4), config.ps_text[2 * g], config.ps_text[2 * g + 1]);
  }
  // Four characters a group: group 3 carries characters 12 to 15.
  for (std::size_t g = 0; g < kRtGroups; ++g) {
    put_chars(info_word(rt, g, kBlock3), config.rt_text[4 * g], config.rt_text[4 * g + 1]);
    put_chars(info_word(rt, g, kBlock4), config.rt_text[4 * g + 2], config.rt_text[4 * g + 3]);
  }

  // Comes after the radiotext so that the clock words stay. The four characters of the replaced
  // group are then in no group of this image. Other modes do not read the clock.
  if (config.ct_mode == 1 || config.ct_mode == 2) {
    const auto words = clock_time_words(config, clock);
    const std::size_t slot = config.ct_mode == 1 ? 0 : kRtGroups - 1;
    // Block 1 keeps the PI code from put_rt_group, so `words` starts at block 2 and is indexed by
    // b - 1.
    for (std::size_t b = kBlock2; b <= kBlock4; ++b) {
      put_cells(info_word(rt, slot, b), 0,
                std::span(words).subspan((b - 1) * kInfoCells, kInfoCells));
    }
  }

  // Last, because the checkwords cover the final information cells and are added into check cells
  // that the fills above set to 0.
  add_checkwords(ps, rt);
}

}  // namespace vornik
