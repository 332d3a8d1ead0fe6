/*
 * Turns decoded RDS groups into a summary for a person, JSON objects and hex lines, and keeps the
 * per-station state behind the summary. Summary::Add hands each group to Route, which picks or
 * opens the section for its PI, then applies the group to that section's Station and counts blocks
 * and faults. Route remembers its last choice in current_, so a group without a readable PI joins
 * the station before it, and the order of the groups shapes the result. Write only reads this
 * state. JsonLine needs the Station as it stands right after the group was applied, because the
 * news flags refer to that moment.
 */
#include "report.h"

#include <cstdio>
#include <span>
#include <utility>

#include "clock.h"
#include "pty.h"
#include "station.h"

namespace rdsdecode {
namespace {

// Explains the marks WriteText puts under a text. Both have to change together; the indent matches
// the eight-column labels.
constexpr std::string_view kLegend =
    "        ^ outside printable ASCII, * shown otherwise by the other character table, "
    "? not received";

// Works in tenths of a megahertz with whole numbers, so nothing is rounded: code 1 gives 876 and
// "87.6", code 204 gives 1079 and "107.9".
std::string Megahertz(int code) {
  return std::to_string((875 + code) / 10) + "." + std::to_string((875 + code) % 10);
}

// "-" keeps a flag that was not received apart from one received as 0.
std::string Flag(const std::optional<bool>& flag) {
  if (!flag) return "-";
  return *flag ? "1" : "0";
}

std::string Label(std::string_view label) {
  std::string line(label);
  // Pads to eight columns so that the values line up, and would cut a longer label. An empty label
  // gives the blank start of a marker line.
  line.resize(8, ' ');
  return line;
}

// The text between quotes, and under it a marker line when any character is
// special; returns whether a marker line was written.
using Chars = std::span<const std::optional<unsigned char>>;

// Builds the text and its marker line side by side, one mark per character. The marks start in
// column nine, under the opening quote, and stay aligned as long as each glyph takes one column.
bool WriteText(std::ostream& out, std::string_view label, Chars text, Charset charset) {
  std::string shown = Label(label) + "\"";
  std::string marks = Label("") + " ";
  bool marked = false;
  for (const std::optional<unsigned char>& c : text) {
    char mark = ' ';
    // A character not received prints as a space, so only the '?' below tells it from a space that
    // was sent.
    if (!c) {
      shown += ' ';
      mark = '?';
    } else {
      shown += Glyph(*c, charset);
      // This test comes first, so a character outside printable ASCII gets '^' even where the two
      // tables differ as well.
      if (!IsPrintableAscii(*c)) {
        mark = '^';
      } else if (TablesDiffer(*c)) {
        mark = '*';
      }
    }
    marks += mark;
    marked = marked || mark != ' ';
  }
  out << shown << "\"\n";
  if (marked) {
    // Cuts the trailing blanks. At least one mark is not blank here, so the line can't end up
    // empty.
    marks.erase(marks.find_last_not_of(' ') + 1);
    out << marks << "\n";
  }
  return marked;
}

// Prints the bits in the order d3 to d0, with '?' for one not received, then their meaning: 0, 0,
// 0, 1 gives "0001 (stereo)".
std::string DiText(const std::array<std::optional<bool>, 4>& di) {
  std::string bits;
  for (const std::optional<bool>& bit : di) bits += bit ? (*bit ? '1' : '0') : '?';
  // Without d0 neither stereo nor mono can be claimed, so the bare bits have to do. The other
  // flags are simply left out when their bit is unknown.
  if (!di[3]) return bits;
  std::string flags = *di[3] ? "stereo" : "mono";
  // Segment 0 carries d3, 1 d2, 2 d1.
  if (di[2].value_or(false)) flags += ", artificial head";
  if (di[1].value_or(false)) flags += ", compressed";
  if (di[0].value_or(false)) flags += ", dynamic PTY";
  return bits + " (" + flags + ")";
}

// Sets the frequencies collected against the number the count code announced, so that an
// incomplete or overfull list shows: three codes of five announced give "3 of 5", six give "6,
// count code says 5".
std::string AfText(const std::optional<AfList>& af) {
  if (!af) return "none sent (no count code)";
  const int sent = static_cast<int>(af->codes.size());
  std::string text;
  // "none" takes both an announced count of 0 and no codes. Codes that arrive in spite of a count
  // of 0 fall to the "count code says" case.
  if (af->count() == 0 && sent == 0) {
    text = "none";
  } else if (sent < af->count()) {
    text = std::to_string(sent) + " of " + std::to_string(af->count());
  } else if (sent > af->count()) {
    text = std::to_string(sent) + ", count code says " + std::to_string(af->count());
  } else {
    text = std::to_string(sent);
  }
  text += " (count code " + std::to_string(af->count_code) + ")";
  if (sent > 0) {
    std::string mhz;
    std::string codes;
    // Each entry brings its own leading space, so codes 1 and 2 read ": 87.6 87.7 MHz (codes 1
    // 2)".
    for (int code : af->codes) {
      mhz += " " + Megahertz(code);
      codes += " " + std::to_string(code);
    }
    text += ":" + mhz + " MHz (codes" + codes + ")";
  }
  text += ", " + std::to_string(af->fillers) + (af->fillers == 1 ? " filler" : " fillers");
  if (!af->others.empty()) {
    text += ", codes that are no frequency:";
    for (int code : af->others) text += " " + std::to_string(code);
  }
  return text;
}

std::string CtText(const ClockTime& ct) {
  const std::optional<Date> date = ct.date();
  char text[96];
  // The date is dereferenced only beyond this return, so valid() must imply that date() holds a
  // value.
  if (!ct.valid()) {
    std::snprintf(text, sizeof text, "not a valid date and time: MJD %ld, hour %d, minute %d",
                  ct.mjd, ct.hour, ct.minute);
    return text;
  }
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d UTC, local offset %s (MJD %ld)",
                date->year, date->month, date->day, ct.hour, ct.minute,
                OffsetText(ct.offset_half_hours).c_str(), ct.mjd);
  return text;
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string Shown(Chars text, Charset charset, bool stop_at_end) {
  std::string shown;
  for (const std::optional<unsigned char>& c : text) {
    // 0x0D ends a radiotext that is shorter than its field. A character not received never equals
    // it and becomes a space below, which keeps the later characters in place.
    if (stop_at_end && c == 0x0D) break;
    shown += c ? Glyph(*c, charset) : " ";
  }
  return shown;
}

std::string_view JsonBool(bool value) { return value ? "true" : "false"; }

// Returns the type the group should have had, or "" when the found type fits or the place expects
// none.
std::string_view ExpectedType(const Place& place, GroupType found) {
  if (place.kind == Place::Kind::kPs) return found == GroupType{0, false} ? "" : "0A";
  if (place.kind != Place::Kind::kRt) return "";
  if (found == GroupType{2, false}) return "";
  // The clock-time group takes the place of the first or the last radiotext group.
  if (found == GroupType{4, false} && (place.index == 0 || place.index == 15)) return "";
  return "2A";
}

// FNV-1a over the text, to tell texts apart without keeping them.
std::uint64_t TextHash(std::span<const std::optional<unsigned char>> text, bool version_b) {
  // The version goes into the starting value, so the same characters sent as 2A and as 2B count as
  // two texts.
  std::uint64_t hash = 1469598103934665603ull ^ (version_b ? 1u : 0u);
  for (const std::optional<unsigned char>& c : text) {
    // The added 1 keeps a received zero byte (1) apart from a character not received (0).
    hash = (hash ^ (c ? *c + 1u : 0u)) * 1099511628211ull;
  }
  return hash;
}

// Version B groups repeat the PI in block 3, which helps when block 1 failed. Block 2 must be good
// too, since only it tells that the group is version B.
std::optional<std::uint16_t> PiOf(const Group& group) {
  if (group.blocks[0].good()) return group.blocks[0].word;
  if (group.blocks[1].good() && TypeOf(group.blocks[1].word).version_b && group.blocks[2].good()) {
    return group.blocks[2].word;
  }
  return std::nullopt;
}

std::string Seen(const Place& place, const std::string& time) {
  if (time.empty()) return PlaceName(place);
  return time + " at " + PlaceName(place);
}

// With nothing counted this gives 0.00% instead of dividing by zero; 3 of 200 gives 1.50%.
std::string Percent(std::uint64_t part, std::uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%",
                whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

void WriteSync(std::ostream& out, const SyncLog& sync) {
  out << Label("Sync");
  // Without sync no block was counted, so the line ends here with the number of bits and no error
  // rate.
  if (!sync.ever_found()) {
    out << "not found in " << sync.bits << " bits\n";
    return;
  }
  bool first = true;
  for (const SyncEvent& event : sync.events) {
    out << (first ? "" : ", ") << (event.found ? "found at bit " : "lost at bit ") << event.bit;
    first = false;
  }
  if (sync.more_events > 0) out << " and " << sync.more_events << " more changes";
  out << "; " << sync.bits << " bits, block error rate " << Percent(sync.failed, sync.blocks)
      << " (" << sync.failed << " of " << sync.blocks << " blocks in sync)\n";
}

void WriteSignal(std::ostream& out, const MpxFacts& mpx) {
  char text[160];
  // With automatic recovery the wording follows pilot_found, which is the state at the last look
  // and need not hold for the whole signal.
  const char* carrier = mpx.carrier == CarrierRecovery::kPilot  ? "carrier from the pilot"
                        : mpx.carrier == CarrierRecovery::kFree ? "carrier from the subcarrier"
                        : mpx.pilot_found                       ? "carrier from the pilot"
                                          : "carrier from the subcarrier, no pilot";
  std::snprintf(text, sizeof text, "%u Hz, %.1f s, %s (pilot peak %.3f of full scale)", mpx.rate,
                mpx.rate ? static_cast<double>(mpx.samples) / mpx.rate : 0.0, carrier,
                mpx.pilot_peak);
  out << Label("Signal") << text << "\n";
}

// Also called with an empty Section when no group came in, so each optional is tested before use.
void WriteStation(std::ostream& out, const Section& section, Charset charset) {
  const Station& station = section.station;
  out << Label("PI") << (station.pi ? Hex4(*station.pi) : "-") << "\n";
  out << Label("TP") << Flag(station.tp) << "\n";
  out << Label("TA") << Flag(station.ta) << "\n";
  out << Label("M/S") << (station.music ? (*station.music ? "music" : "speech") : "-") << "\n";
  out << Label("DI") << DiText(station.di) << "\n";
  out << Label("PTY")
      << (station.pty ? std::to_string(*station.pty) + " " + std::string(PtyName(*station.pty))
                      : "-")
      << "\n";
  bool marked = WriteText(out, "PS", station.ps, charset);
  // The last complete radiotext is preferred. Only before there is one does the text still being
  // collected appear, gaps included. Version B texts have 32 characters, version A texts 64.
  if (section.text) {
    marked = WriteText(out, "RT", Chars(*section.text).first(section.text_version_b ? 32 : 64),
                       charset) ||
             marked;
  } else {
    // WriteText stands on the left of || because it does the printing: with marked first, a marked
    // PS would keep the RT line from being written.
    marked = WriteText(out, "RT", Chars(station.rt).first(station.rt_length()), charset) || marked;
  }
  if (marked) out << kLegend << "\n";
  out << Label("A/B");
  // The flag has to belong to the radiotext printed above, so it comes from the same source as
  // that text.
  const std::optional<bool> ab =
      section.text ? std::optional<bool>(section.text_ab) : station.rt_ab;
  if (!ab) {
    out << "-\n";
  } else {
    out << (*ab ? "B" : "A") << ", ";
    const std::size_t texts = section.texts.size();
    if (texts == 0) {
      out << "no complete radiotext\n";
    } else {
      out << (section.texts_capped ? "more than " : "") << texts
          << (texts == 1 ? " radiotext\n" : " different radiotexts\n");
    }
  }
  out << Label("AF") << AfText(station.af) << "\n";
  out << Label("CT") << (station.ct ? CtText(*station.ct) : "none") << "\n";
}

}  // namespace

std::string Hex4(std::uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(word));
  return text;
}

std::string PlaceName(const Place& place) {
  switch (place.kind) {
    case Place::Kind::kPs:
      return "PS group " + std::to_string(place.index);
    case Place::Kind::kRt:
      return "RT group " + std::to_string(place.index);
    case Place::Kind::kStream:
      break;
  }
  // A negative bit means that the group has no bit position, and its line number is shown instead.
  if (place.bit >= 0) {
    return "group " + std::to_string(place.index) + " (bit " + std::to_string(place.bit) + ")";
  }
  return "group " + std::to_string(place.index) + " (line " + std::to_string(place.line) + ")";
}

void AddFaults(const Group& group, std::vector<std::string>& faults) {
  const std::string where = PlaceName(group.place);
  for (int b = 0; b < 4; ++b) {
    const Block& block = group.blocks[b];
    const std::string at = where + " block " + std::to_string(b + 1);
    if (block.state == BlockState::kMissing) {
      faults.push_back(at + ": missing");
    } else if (block.state == BlockState::kBadCheckword) {
      faults.push_back(
          at + ": checkword fails, expected offset " + std::string(OffsetName(block.expected)) +
          ", found " +
          (block.found ? "offset " + std::string(OffsetName(*block.found)) : std::string("none")));
    }
  }
  // Groups of a stream have no fixed place to be checked against, and the type and segment can
  // only be read from a good block 2.
  if (group.place.kind == Place::Kind::kStream || !group.blocks[1].good()) return;
  const GroupType type = TypeOf(group.blocks[1].word);
  const std::string_view expected = ExpectedType(group.place, type);
  if (!expected.empty()) {
    faults.push_back(where + ": type " + TypeName(type) + ", expected " + std::string(expected));
    // In a group of the wrong type the address bits may mean something else, so one fault line is
    // enough.
    return;
  }
  const int segment = SegmentOf(group.blocks[1].word);
  // In a clock-time group these bits belong to the date, not to a segment address. Otherwise,
  // radiotext group 5 with address 7 gives "RT group 5: segment address 7, expected 5".
  if (type.code != 4 && segment != group.place.index) {
    faults.push_back(where + ": segment address " + std::to_string(segment) + ", expected " +
                     std::to_string(group.place.index));
  }
}

// Finds the section a group belongs to, or returns null when none takes it. The pointer leads into
// sections_, and opening another section may move them all, so it must not be kept beyond the next
// group.
Section* Summary::Route(const Group& group) {
  const std::optional<std::uint16_t> pi = PiOf(group);
  if (!pi) {
    // Before the first PI the groups gather in a section without one. When a single PI is wanted
    // they are dropped, as nothing shows that they belong to it.
    if (!have_current_) {
      if (only_pi_) return nullptr;
      sections_.emplace_back();
      have_current_ = true;
      current_ = 0;
    }
    if (current_ >= sections_.size()) return nullptr;  // after a PI no section takes
    Section& section = sections_[current_];
    if (only_pi_ && section.pi != only_pi_) return nullptr;
    return &section;
  }
  if (only_pi_ && *pi != *only_pi_) {
    // Groups without a PI that follow belong to that other station.
    have_current_ = true;
    // An index equal to the size stands for "no section". It can't come to mean a real one by
    // accident, because each place that adds a section sets current_ as well.
    current_ = sections_.size();
    return nullptr;
  }
  // The usual case, the same station as before, is settled without the search below.
  if (have_current_ && current_ < sections_.size() && sections_[current_].pi == pi) {
    return &sections_[current_];
  }
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (sections_[i].pi == pi) {
      current_ = i;
      have_current_ = true;
      return &sections_[i];
    }
  }
  // Comes after the search, so a PI that has a section already never gets a second one. Three
  // groups without a PI followed by one with 1A2F make one section of four groups.
  if (have_current_ && current_ < sections_.size() && !sections_[current_].pi) {
    sections_[current_].pi = pi;  // the groups before the first PI were this station's
    return &sections_[current_];
  }
  // Bounds the memory when a noisy signal yields many PI codes. Such a group is only counted, and
  // groups without a PI after it find no section either.
  if (sections_.size() >= kMaxStations) {
    ++other_stations_;
    have_current_ = true;
    current_ = sections_.size();
    return nullptr;
  }
  sections_.emplace_back();
  sections_.back().pi = pi;
  current_ = sections_.size() - 1;
  have_current_ = true;
  return &sections_.back();
}

// Takes groups in the order received. The section in the result is valid only until the next call,
// since a new station may move the sections.
Summary::Added Summary::Add(const Group& group, std::string_view time) {
  Added added;
  Section* section = Route(group);
  if (section == nullptr) {
    // A group no station section takes when --pi keeps another one.
    if (current_ >= sections_.size() && !only_pi_) ++groups_;
    return added;
  }
  added.section = section;
  ++groups_;
  Station& station = section->station;
  // Comes before the rest, because the radiotext kept below is read from the updated station.
  added.news = Apply(station, group);
  // Tests the count before it is raised, so only the first group sets the first place and time.
  if (section->groups == 0) {
    section->first = group.place;
    section->first_time.assign(time);
  }
  ++section->groups;
  section->last = group.place;
  section->last_time.assign(time);
  if (group.blocks[1].good()) {
    const GroupType type = TypeOf(group.blocks[1].word);
    // Two slots per type code, version A then B: 2B goes to slot 5. Write reads the index back in
    // the same way.
    ++section->types[static_cast<std::size_t>(type.code * 2 + (type.version_b ? 1 : 0))];
  }
  if (added.news.rt) {
    // Copied because station.rt goes on changing when the next text begins, while the summary
    // shows the last complete one.
    section->text = station.rt;
    section->text_version_b = station.rt_version_b;
    section->text_ab = station.rt_ab.value_or(false);
    constexpr std::size_t kMaxTexts = 4096;  // different texts told apart per station
    const std::uint64_t hash =
        TextHash(Chars(station.rt).first(station.rt_length()), station.rt_version_b);
    // At the limit a text seen before changes nothing; only a new one sets texts_capped, which
    // makes the summary say "more than".
    if (section->texts.size() < kMaxTexts) {
      section->texts.insert(hash);
    } else if (!section->texts.contains(hash)) {
      section->texts_capped = true;
    }
  }
  blocks_ += 4;
  // A good group from an image goes on, since it can still have the wrong type or segment for its
  // place.
  if (AllGood(group) && group.place.kind == Place::Kind::kStream) return added;
  for (const Block& block : group.blocks) {
    bad_ += block.state == BlockState::kBadCheckword;
    missing_ += block.state == BlockState::kMissing;
  }
  AddFaults(group, added.faults);
  for (const std::string& fault : added.faults) AddFault(fault);
  return added;
}

// Counts every fault but keeps the text of the first kKeptFaults only: 250 faults show as 100
// lines and "... and 150 more faults".
void Summary::AddFault(std::string fault) {
  ++fault_count_;
  if (kept_faults_.size() < kKeptFaults) kept_faults_.push_back(std::move(fault));
}

void Summary::Write(std::ostream& out, std::string_view name, const InputFacts& facts,
                    Charset charset) const {
  out << name << ": " << InputKindName(facts.kind);
  if (facts.kind == InputKind::kBits && !facts.sync && facts.image_bits < kImageBits) {
    out << ", " << facts.image_bits << " of " << kImageBits << " bits (the rest taken as 0)";
  }
  out << ", " << groups_ << (groups_ == 1 ? " group" : " groups") << ", characters as "
      << (charset == Charset::kCp437 ? "code page 437" : "the RDS table") << "\n";
  if (facts.mpx) WriteSignal(out, *facts.mpx);
  if (facts.sync) WriteSync(out, *facts.sync);

  // Without any group an empty station is written, so the report keeps its usual lines.
  if (sections_.empty()) WriteStation(out, Section{}, charset);
  for (const Section& section : sections_) {
    if (sections_.size() > 1) {
      out << "Station " << (section.pi ? Hex4(*section.pi) : std::string("without PI")) << ": "
          << section.groups << (section.groups == 1 ? " group" : " groups");
      std::string types;
      for (std::size_t t = 0; t < section.types.size(); ++t) {
        if (section.types[t] == 0) continue;
        // Undoes the index made in Add: slot 5 is type code 2, version B.
        types += (types.empty() ? "" : ", ") + TypeName({static_cast<int>(t / 2), t % 2 == 1}) +
                 " " + std::to_string(section.types[t]);
      }
      if (!types.empty()) out << " (" << types << ")";
      out << ", first seen " << Seen(section.first, section.first_time) << ", last seen "
          << Seen(section.last, section.last_time) << "\n";
    }
    WriteStation(out, section, charset);
  }
  if (other_stations_ > 0) {
    out << other_stations_ << " groups of further stations not shown (more than " << kMaxStations
        << " PI codes)\n";
  }

  out << Label("Check") << blocks_ << " blocks: ";
  // Speaks of checkwords and missing blocks only. Lines about a wrong type or segment can still
  // follow it.
  if (bad_ == 0 && missing_ == 0) out << "all good";
  if (bad_ > 0) out << bad_ << " failed" << (missing_ > 0 ? ", " : "");
  if (missing_ > 0) out << missing_ << " missing";
  out << "\n";
  for (const std::string& fault : kept_faults_) out << fault << "\n";
  if (fault_count_ > kept_faults_.size()) {
    out << "... and " << fault_count_ - kept_faults_.size() << " more faults\n";
  }
}

void WriteReport(std::ostream& out, std::string_view name, const Input& input, Charset charset) {
  Summary summary;
  // The empty time makes Seen print places alone.
  for (const Group& group : input.groups) summary.Add(group, {});
  InputFacts facts;
  facts.kind = input.kind;
  facts.image_bits = input.bits_counted;
  if (input.synced) facts.sync = &input.sync;
  // A count of 0 is replaced by the full size, which keeps the note about bits taken as 0 out of
  // the first line.
  if (input.kind == InputKind::kBits && input.bits_counted == 0 && !input.synced) {
    facts.image_bits = kImageBits;
  }
  summary.Write(out, name, facts, charset);
}

// Writes what this group itself carried, and station values only where `news` reports them. The
// caller must pass the station and news that came from applying this same group.
std::string JsonLine(const Station& station, const Group& group, const GroupNews& news,
                     Charset charset) {
  std::string json = "{";
  const auto add = [&json](std::string_view key, std::string_view value) {
    // Longer than the opening brace means that a key is there already, so a comma is due. The
    // value goes in as it is and must be JSON by now.
    if (json.size() > 1) json += ",";
    json += "\"";
    json += key;
    json += "\":";
    json += value;
  };
  if (group.blocks[0].good()) add("pi", JsonString("0x" + Hex4(group.blocks[0].word)));
  if (group.blocks[1].good()) {
    // Block 2 holds the type, TP, PTY and bits that depend on the type: 0428 is group 0A with TP
    // set, PTY 1, TA clear and the music bit set.
    const std::uint16_t block2 = group.blocks[1].word;
    const GroupType type = TypeOf(block2);
    add("group", JsonString(TypeName(type)));
    add("tp", JsonBool(Field(block2, 10, 1)));
    add("prog_type", JsonString(PtyName(static_cast<int>(Field(block2, 9, 5)))));
    if (type.code == 0) {
      add("ta", JsonBool(Field(block2, 4, 1)));
      add("is_music", JsonBool(Field(block2, 3, 1)));
      // All four bits are dereferenced untested, so news.di must mean that each has been received.
      if (news.di) {
        add("di", "{\"dynamic_pty\":" + std::string(JsonBool(*station.di[0])) +
                      ",\"compressed\":" + std::string(JsonBool(*station.di[1])) +
                      ",\"artificial_head\":" + std::string(JsonBool(*station.di[2])) +
                      ",\"stereo\":" + std::string(JsonBool(*station.di[3])) + "}");
      }
      if (news.af) {
        std::string list = "[";
        for (int code : station.af->codes) {
          if (list.size() > 1) list += ",";
          list += std::to_string(AfKilohertz(code));
        }
        add("alt_frequencies_a", list + "]");
      }
      // PS is shown in full, while radiotext below stops at its carriage return.
      if (news.ps) add("ps", JsonString(Shown(station.ps, charset, false)));
    } else if (type.code == 2) {
      add("rt_ab", Field(block2, 4, 1) ? "\"B\"" : "\"A\"");
      if (news.rt) {
        add("radiotext",
            JsonString(Shown(Chars(station.rt).first(station.rt_length()), charset, true)));
      }
    } else if (news.ct && station.ct->valid()) {
      const std::string local = IsoLocalTime(*station.ct);
      // An empty local time leaves the key out, as an invalid clock does.
      if (!local.empty()) add("clock_time", JsonString(local));
    }
  }
  return json + "}";
}

std::string HexText(const Group& group) {
  std::string line;
  // Four words of four digits and three spaces make 19 characters.
  line.reserve(19);
  for (int b = 0; b < 4; ++b) {
    if (b > 0) line += ' ';
    line += group.blocks[b].good() ? Hex4(group.blocks[b].word) : "----";
  }
  return line;
}

}  // namespace rdsdecode
