/*
 * Folds one received group at a time into a Station and reports which fields that group completed.
 * Apply checks the second block first, because it carries the group type, flags and segment
 * address, then passes the group to the handler for its type. Partial text, the AF list and the
 * segment masks stay in the Station between calls, so groups must be applied to the same Station
 * in the order received.
 */
#include "station.h"

namespace rdsdecode {
namespace {

void TakeCode(std::optional<AfList>& af, int code, GroupNews& news) {
  if (!af) return;  // before the first count code nothing is known
  if (code == kAfFiller) {
    ++af->fillers;
  } else if (IsVhfAfCode(code)) {
    // Compared before and after the append, so only the code that reaches the count raises the
    // news; later ones are stored silently.
    const bool was_complete = af->complete();
    af->codes.push_back(code);
    if (!was_complete && af->complete()) news.af = true;
  } else {
    af->others.push_back(code);
  }
}

// Method A: a count code opens a list, and only as the first code of a pair.
void TakePair(std::optional<AfList>& af, int first, int second, GroupNews& news) {
  if (first >= kAfCountFirst && first <= kAfCountLast) {
    af = AfList{};
    af->count_code = first;
    // Count code 224 announces zero frequencies, so the list is complete at once; TakeCode would
    // find it already complete and stay silent.
    if (af->complete()) news.af = true;
  } else {
    TakeCode(af, first, news);
  }
  TakeCode(af, second, news);
}

void TakeText(Station& station, const Group& group, GroupType type, GroupNews& news) {
  const std::uint16_t block2 = group.blocks[1].word;
  const bool ab = Field(block2, 4, 1) != 0;
  if ((station.rt_ab && *station.rt_ab != ab) || station.rt_version_b != type.version_b) {
    // A/B flip, or the other version: the receiver starts a new text.
    station.rt.fill(std::nullopt);
    station.rt_segments = 0;
  }
  station.rt_ab = ab;
  station.rt_version_b = type.version_b;
  const int segment = static_cast<int>(Field(block2, 3, 4));
  const int per = type.version_b ? 2 : 4;
  std::array<std::optional<unsigned char>, 4> chars;
  if (!type.version_b && group.blocks[2].good()) {
    chars[0] = static_cast<unsigned char>(group.blocks[2].word >> 8);
    chars[1] = static_cast<unsigned char>(group.blocks[2].word & 0xFF);
  }
  if (group.blocks[3].good()) {
    // Block 4 fills chars 2 and 3 in version A, but 0 and 1 in version B.
    chars[per - 2] = static_cast<unsigned char>(group.blocks[3].word >> 8);
    chars[per - 1] = static_cast<unsigned char>(group.blocks[3].word & 0xFF);
  }
  bool all = true;
  bool ends = false;
  for (int i = 0; i < per; ++i) {
    if (!chars[i]) {
      all = false;
      continue;
    }
    // Good characters are kept even when the other half is missing, though the segment then stays
    // unmarked. In version A, segment 5 with i = 2 writes rt[22].
    station.rt[segment * per + i] = chars[i];
    if (*chars[i] == 0x0D) ends = true;
  }
  if (!all) return;
  station.rt_segments |= 1u << segment;
  // For segment 3 this is 16 - 1 = 0xF, so an end mark counts only once segments 0 to 3 are in.
  const unsigned before = (2u << segment) - 1u;  // segments 0 to `segment`
  if (station.rt_segments == 0xFFFFu || (ends && (station.rt_segments & before) == before)) {
    news.rt = true;
    // Only the mask restarts; the characters stay, and a repeat is reported after its segments
    // arrive again.
    station.rt_segments = 0;
  }
}

void TakeBasic(Station& station, const Group& group, GroupType type, GroupNews& news) {
  const std::uint16_t block2 = group.blocks[1].word;
  station.ta = Field(block2, 4, 1) != 0;
  station.music = Field(block2, 3, 1) != 0;
  const int segment = static_cast<int>(Field(block2, 1, 2));
  station.di[segment] = Field(block2, 2, 1) != 0;
  station.di_segments |= 1u << segment;
  // DI bits sit in block 2, so they advance even when block 4 fails and PS does not.
  if (station.di_segments == 0xFu) {
    news.di = true;
    station.di_segments = 0;
  }
  if (!type.version_b && group.blocks[2].good()) {
    TakePair(station.af, group.blocks[2].word >> 8, group.blocks[2].word & 0xFF, news);
  }
  if (group.blocks[3].good()) {
    station.ps[segment * 2] = static_cast<unsigned char>(group.blocks[3].word >> 8);
    station.ps[segment * 2 + 1] = static_cast<unsigned char>(group.blocks[3].word & 0xFF);
    station.ps_segments |= 1u << segment;
    if (station.ps_segments == 0xFu) {
      news.ps = true;
      station.ps_segments = 0;
    }
  }
}

}  // namespace

bool IsVhfAfCode(int code) { return code >= 1 && code <= 204; }

int AfKilohertz(int code) { return (875 + code) * 100; }

GroupNews Apply(Station& station, const Group& group) {
  GroupNews news;
  if (group.blocks[0].good()) station.pi = group.blocks[0].word;
  if (!group.blocks[1].good()) return news;
  const std::uint16_t block2 = group.blocks[1].word;
  const GroupType type = TypeOf(block2);
  station.tp = Field(block2, 10, 1) != 0;
  station.pty = static_cast<int>(Field(block2, 9, 5));
  // Version B repeats the PI in block 3, which makes up for a failed first block.
  if (type.version_b && group.blocks[2].good()) station.pi = group.blocks[2].word;
  if (type.code == 0) {
    TakeBasic(station, group, type, news);
  } else if (type.code == 2) {
    TakeText(station, group, type, news);
  } else if (type.code == 4 && !type.version_b && group.blocks[2].good() &&
             group.blocks[3].good()) {
    station.ct = ClockTimeOf(block2, group.blocks[2].word, group.blocks[3].word);
    news.ct = true;
  }
  return news;
}

}  // namespace rdsdecode
