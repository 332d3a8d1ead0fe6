// What a receiver collects from a run of groups: the station's flags, PS,
// radiotext, AF list and clock time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "block.h"
#include "clock.h"

namespace rdsdecode {

// AF codes (IEC 62106, 3.2.1.6.1).
inline constexpr int kAfFiller = 205;
inline constexpr int kAfCountFirst = 224;  // 224 + n: n frequencies follow
inline constexpr int kAfCountLast = 249;

bool IsVhfAfCode(int code);  // 1 to 204
int AfKilohertz(int code);   // 87 600 to 107 900 for 1 to 204

// An AF list sent by method A: a count code, then the frequencies two to a
// block, a filler completing an odd count.
struct AfList {
  int count_code = 0;       // 224 to 249
  std::vector<int> codes;   // frequency codes in the order sent
  std::vector<int> others;  // codes that are neither a frequency nor a filler
  int fillers = 0;

  int count() const { return count_code - kAfCountFirst; }
  bool complete() const { return static_cast<int>(codes.size()) >= count(); }
};

struct Station {
  std::optional<std::uint16_t> pi;
  std::optional<bool> tp;
  std::optional<int> pty;
  std::optional<bool> ta;
  std::optional<bool> music;
  std::array<std::optional<bool>, 4> di;  // by segment address: d3, d2, d1, d0 (stereo)

  std::array<std::optional<unsigned char>, 8> ps;
  std::array<std::optional<unsigned char>, 64> rt;
  std::optional<bool> rt_ab;
  bool rt_version_b = false;  // 2B: 32 characters, two a group

  std::size_t rt_length() const { return rt_version_b ? 32 : 64; }
  std::optional<AfList> af;  // the last list whose count code came
  std::optional<ClockTime> ct;

  // Segments taken since the field was last complete, for per-group output.
  unsigned ps_segments = 0;
  unsigned rt_segments = 0;
  unsigned di_segments = 0;
};

// What one group completed.
struct GroupNews {
  bool ps = false;  // all four PS segments are in
  bool rt = false;  // the radiotext is complete, up to its end or a 0x0D
  bool di = false;  // all four DI bits are in
  bool af = false;  // the AF list has as many frequencies as its count code says
  bool ct = false;  // the group was a clock-time group
};

// Takes the blocks of `group` that check, as a receiver would.
GroupNews Apply(Station& station, const Group& group);

}  // namespace rdsdecode
