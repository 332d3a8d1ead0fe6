/*
 * Checks a capture against the groups the loader wrote, with one slot of counters for each loaded
 * group. Add finds the slot a heard group belongs to by its type and segment, then counts it there
 * as matching, damaged or differing. Clock-time groups are handled apart, because their content
 * changes from minute to minute. Write turns the counters into lines and a verdict, so it belongs
 * after the last Add, or wherever a summary so far is wanted; it changes no counter.
 */
#include "compare.h"

#include <cstdio>

#include "report.h"

namespace rdsdecode {
namespace {

// Block 2 carries the type, so a group whose block 2 failed is not taken for a clock time,
// whatever the other blocks hold.
bool IsClockTime(const Group& group) {
  return group.blocks[1].good() && TypeOf(group.blocks[1].word) == GroupType{4, false};
}

std::string Quoted(std::uint16_t word, Charset charset) {
  std::string text = "\"";
  // The high byte is the first character: 0x4142 shows the glyph of 0x41, then that of 0x42.
  for (const unsigned char c :
       {static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word & 0xFF)}) {
    text += std::string(Glyph(c, charset));
  }
  return text + "\"";
}

std::string Characters(std::string_view field, int first, std::uint16_t heard, std::uint16_t loaded,
                       Charset charset) {
  return std::string(field) + " characters " + std::to_string(first) + "-" +
         std::to_string(first + 1) + " " + Quoted(heard, charset) + " instead of " +
         Quoted(loaded, charset);
}

// Which fields of `heard` differ from `loaded`, for blocks received in both.
std::string Difference(const Group& heard, const Group& loaded, Charset charset) {
  std::vector<std::string> fields;
  // A block that failed on either side has no word worth comparing, so it is left out here and Add
  // counts the group as damaged instead.
  const auto both = [&](int b) { return heard.blocks[b].good() && loaded.blocks[b].good(); };
  const auto differs = [&](int b) {
    return both(b) && heard.blocks[b].word != loaded.blocks[b].word;
  };
  if (differs(0)) {
    fields.push_back("PI " + Hex4(heard.blocks[0].word) + " instead of " +
                     Hex4(loaded.blocks[0].word));
  }
  const std::uint16_t h2 = heard.blocks[1].word;
  const std::uint16_t l2 = loaded.blocks[1].word;
  // Type and segment are taken from the loaded group. SlotOf has already required a good block 2
  // on both sides and the same type, so they hold for the heard group too.
  const int code = TypeOf(l2).code;
  if (differs(1)) {
    // Names a field only when its own bits differ, so one changed flag in block 2 gives one entry
    // rather than the whole word.
    const auto bit = [&](std::string_view name, int first, int count) {
      if (Field(h2, first, count) != Field(l2, first, count)) {
        fields.push_back(std::string(name) + " " + std::to_string(Field(h2, first, count)) +
                         " instead of " + std::to_string(Field(l2, first, count)));
      }
    };
    bit("TP", 10, 1);
    bit("PTY", 9, 5);
    if (code == 0) {
      bit("TA", 4, 1);
      bit("M/S", 3, 1);
      bit("DI", 2, 1);
    } else if (code == 2) {
      if (Field(h2, 4, 1) != Field(l2, 4, 1)) {
        fields.push_back(std::string("A/B flag ") + (Field(h2, 4, 1) ? "B" : "A") + " instead of " +
                         (Field(l2, 4, 1) ? "B" : "A"));
      }
    }
  }
  const int segment = SegmentOf(l2);
  if (differs(2)) {
    if (code == 2) {
      // Characters are counted from 1, four to a radiotext group: segment 3 has 13-14 in block 3
      // and 15-16 in block 4.
      fields.push_back(Characters("radiotext", segment * 4 + 1, heard.blocks[2].word,
                                  loaded.blocks[2].word, charset));
    } else {
      fields.push_back("AF codes " + std::to_string(heard.blocks[2].word >> 8) + " " +
                       std::to_string(heard.blocks[2].word & 0xFF) + " instead of " +
                       std::to_string(loaded.blocks[2].word >> 8) + " " +
                       std::to_string(loaded.blocks[2].word & 0xFF));
    }
  }
  if (differs(3)) {
    // A PS group carries two characters, both in block 4, so segment 2 is characters 5-6.
    fields.push_back(code == 2 ? Characters("radiotext", segment * 4 + 3, heard.blocks[3].word,
                                            loaded.blocks[3].word, charset)
                               : Characters("PS", segment * 2 + 1, heard.blocks[3].word,
                                            loaded.blocks[3].word, charset));
  }
  std::string text;
  for (const std::string& field : fields) text += (text.empty() ? "" : ", ") + field;
  return text;
}

std::string CtLine(const ClockTime& ct) {
  if (!ct.valid()) return "not a valid date and time (MJD " + std::to_string(ct.mjd) + ")";
  // valid() includes a check that the date exists, which makes the dereference sound; the return
  // above must stay ahead of it.
  const Date date = *ct.date();
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d UTC, local offset %s", date.year,
                date.month, date.day, ct.hour, ct.minute, OffsetText(ct.offset_half_hours).c_str());
  return text;
}

std::string Times(std::uint64_t n) { return n == 1 ? "once" : std::to_string(n) + " times"; }

}  // namespace

Comparison::Comparison(std::vector<Group> loaded, Charset charset) : charset_(charset) {
  for (Group& group : loaded) {
    Slot slot;
    // The kind is settled before the group is moved into the slot, since IsClockTime reads its
    // blocks.
    slot.clock_time = IsClockTime(group);
    slot.loaded = std::move(group);
    slots_.push_back(std::move(slot));
  }
}

// The first slot that fits takes the group. Without a good block 2 neither type nor segment is
// known and no slot is returned; Add has then counted the group in the total and nowhere else.
std::optional<std::size_t> Comparison::SlotOf(const Group& group) const {
  if (!group.blocks[1].good()) return std::nullopt;
  const GroupType type = TypeOf(group.blocks[1].word);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Group& loaded = slots_[i].loaded;
    if (!loaded.blocks[1].good()) continue;
    const GroupType loaded_type = TypeOf(loaded.blocks[1].word);
    if (loaded_type != type) continue;
    // A clock-time slot takes a group of its type before the segments are compared, because those
    // low bits of block 2 belong to the date in a 4A group.
    if (slots_[i].clock_time) return i;
    if (SegmentOf(loaded.blocks[1].word) == SegmentOf(group.blocks[1].word)) return i;
  }
  return std::nullopt;
}

void Comparison::Add(const Group& group, std::string_view time) {
  ++groups_;
  // The time is spread over blocks 2, 3 and 4, so all three must be good; block 1 may have failed.
  if (IsClockTime(group) && group.blocks[2].good() && group.blocks[3].good()) {
    ++clock_times_;
    last_clock_time_ =
        ClockTimeOf(group.blocks[1].word, group.blocks[2].word, group.blocks[3].word);
    last_clock_place_ = PlaceName(group.place);
    if (!time.empty()) last_clock_place_ += ", " + std::string(time);
  }
  const std::optional<std::size_t> index = SlotOf(group);
  if (!index) return;
  Slot& slot = slots_[*index];
  const bool all = AllGood(group);
  if (slot.clock_time) {
    // Its time moves on: any clock-time group heard will do.
    if (all) {
      ++slot.matching;
    } else {
      ++slot.damaged;
    }
    return;
  }
  const std::string difference = Difference(group, slot.loaded, charset_);
  // A difference outweighs damage: a group with one failed block and another that differs counts
  // as differing. Damaged means that the blocks which could be compared agree.
  if (!difference.empty()) {
    if (slot.differing++ == 0) slot.difference = difference;
  } else if (all) {
    ++slot.matching;
  } else {
    ++slot.damaged;
  }
}

bool Comparison::Write(std::ostream& out, std::string_view loaded_name,
                       std::string_view capture_name) const {
  out << capture_name << " compared with " << loaded_name << ": " << groups_
      << (groups_ == 1 ? " group" : " groups") << " heard\n";
  std::size_t matched = 0;
  for (const Slot& slot : slots_) {
    std::string name = PlaceName(slot.loaded.place);
    name.resize(12, ' ');
    out << name;
    // The best outcome decides the line. A slot received once as loaded counts as matched even if
    // other copies differed or were damaged, and damaged copies go unmentioned once a better or a
    // differing one was heard.
    if (slot.matching > 0) {
      ++matched;
      out << (slot.clock_time ? "clock-time group received " : "received ") << Times(slot.matching);
      if (slot.differing > 0) {
        out << ", " << Times(slot.differing) << " with other content: " << slot.difference;
      }
    } else if (slot.differing > 0) {
      out << "other content: " << slot.difference << " (" << Times(slot.differing) << ")";
    } else if (slot.damaged > 0) {
      out << "received with a checkword failure (" << Times(slot.damaged) << ")";
    } else {
      out << "not received";
    }
    out << "\n";
  }
  out << "CT          ";
  if (last_clock_time_) {
    out << CtLine(*last_clock_time_) << " (the last of " << clock_times_
        << (clock_times_ == 1 ? " clock-time group" : " clock-time groups") << ", "
        << last_clock_place_ << ")\n";
  } else {
    out << "no clock-time group heard\n";
  }
  out << "Result      " << matched << " of " << slots_.size() << " groups received as loaded\n";
  return matched == slots_.size();
}

}  // namespace rdsdecode
