#include "report.h"

#include <cstdio>
#include <span>

#include "clock.h"
#include "pty.h"
#include "station.h"

namespace rdsdecode {
namespace {

constexpr std::string_view kLegend =
    "        ^ outside printable ASCII, * shown otherwise by the other character table, "
    "? not received";

std::string Hex4(std::uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(word));
  return text;
}

std::string Megahertz(int code) {
  return std::to_string((875 + code) / 10) + "." + std::to_string((875 + code) % 10);
}

std::string Flag(const std::optional<bool>& flag) {
  if (!flag) return "-";
  return *flag ? "1" : "0";
}

std::string Label(std::string_view label) {
  std::string line(label);
  line.resize(8, ' ');
  return line;
}

// The text between quotes, and under it a marker line when any character is
// special; returns whether a marker line was written.
using Chars = std::span<const std::optional<unsigned char>>;

bool WriteText(std::ostream& out, std::string_view label, Chars text, Charset charset) {
  std::string shown = Label(label) + "\"";
  std::string marks = Label("") + " ";
  bool marked = false;
  for (const std::optional<unsigned char>& c : text) {
    char mark = ' ';
    if (!c) {
      shown += ' ';
      mark = '?';
    } else {
      shown += Glyph(*c, charset);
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
    marks.erase(marks.find_last_not_of(' ') + 1);
    out << marks << "\n";
  }
  return marked;
}

std::string DiText(const std::array<std::optional<bool>, 4>& di) {
  std::string bits;
  for (const std::optional<bool>& bit : di) bits += bit ? (*bit ? '1' : '0') : '?';
  if (!di[3]) return bits;
  std::string flags = *di[3] ? "stereo" : "mono";
  // Segment 0 carries d3, 1 d2, 2 d1.
  if (di[2].value_or(false)) flags += ", artificial head";
  if (di[1].value_or(false)) flags += ", compressed";
  if (di[0].value_or(false)) flags += ", dynamic PTY";
  return bits + " (" + flags + ")";
}

std::string AfText(const std::optional<AfList>& af) {
  if (!af) return "none sent (no count code)";
  const int sent = static_cast<int>(af->codes.size());
  std::string text;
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
    if (stop_at_end && c == 0x0D) break;
    shown += c ? Glyph(*c, charset) : " ";
  }
  return shown;
}

std::string_view JsonBool(bool value) { return value ? "true" : "false"; }

std::string_view ExpectedType(const Place& place, GroupType found) {
  if (place.kind == Place::Kind::kPs) return found == GroupType{0, false} ? "" : "0A";
  if (place.kind != Place::Kind::kRt) return "";
  if (found == GroupType{2, false}) return "";
  // The clock-time group takes the place of the first or the last radiotext group.
  if (found == GroupType{4, false} && (place.index == 0 || place.index == 15)) return "";
  return "2A";
}

}  // namespace

std::string PlaceName(const Place& place) {
  switch (place.kind) {
    case Place::Kind::kPs:
      return "PS group " + std::to_string(place.index);
    case Place::Kind::kRt:
      return "RT group " + std::to_string(place.index);
    case Place::Kind::kStream:
      break;
  }
  return "group " + std::to_string(place.index) + " (line " + std::to_string(place.line) + ")";
}

std::vector<std::string> Faults(const std::vector<Group>& groups) {
  std::vector<std::string> faults;
  for (const Group& group : groups) {
    const std::string where = PlaceName(group.place);
    for (int b = 0; b < 4; ++b) {
      const Block& block = group.blocks[b];
      const std::string at = where + " block " + std::to_string(b + 1);
      if (block.state == BlockState::kMissing) {
        faults.push_back(at + ": missing");
      } else if (block.state == BlockState::kBadCheckword) {
        faults.push_back(at + ": checkword fails, expected offset " +
                         std::string(OffsetName(block.expected)) + ", found " +
                         (block.found ? "offset " + std::string(OffsetName(*block.found))
                                      : std::string("none")));
      }
    }
    if (group.place.kind == Place::Kind::kStream || !group.blocks[1].good()) continue;
    const GroupType type = TypeOf(group.blocks[1].word);
    const std::string_view expected = ExpectedType(group.place, type);
    if (!expected.empty()) {
      faults.push_back(where + ": type " + TypeName(type) + ", expected " + std::string(expected));
      continue;
    }
    const std::uint16_t block2 = group.blocks[1].word;
    const int segment =
        static_cast<int>(type.code == 0 ? Field(block2, 1, 2) : Field(block2, 3, 4));
    if (type.code != 4 && segment != group.place.index) {
      faults.push_back(where + ": segment address " + std::to_string(segment) + ", expected " +
                       std::to_string(group.place.index));
    }
  }
  return faults;
}

void WriteReport(std::ostream& out, std::string_view name, const Input& input, Charset charset) {
  Station station;
  for (const Group& group : input.groups) Apply(station, group);

  out << name << ": " << InputKindName(input.kind);
  if (input.kind == InputKind::kBits && input.bits_counted < kImageBits) {
    out << ", " << input.bits_counted << " of " << kImageBits << " bits (the rest taken as 0)";
  }
  out << ", " << input.groups.size() << (input.groups.size() == 1 ? " group" : " groups")
      << ", characters as " << (charset == Charset::kCp437 ? "code page 437" : "the RDS table")
      << "\n";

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
  marked = WriteText(out, "RT", Chars(station.rt).first(station.rt_length()), charset) || marked;
  if (marked) out << kLegend << "\n";
  out << Label("AF") << AfText(station.af) << "\n";
  out << Label("CT") << (station.ct ? CtText(*station.ct) : "none") << "\n";

  int bad = 0;
  int missing = 0;
  for (const Group& group : input.groups) {
    for (const Block& block : group.blocks) {
      bad += block.state == BlockState::kBadCheckword;
      missing += block.state == BlockState::kMissing;
    }
  }
  out << Label("Check") << input.groups.size() * 4 << " blocks: ";
  if (bad == 0 && missing == 0) out << "all good";
  if (bad > 0) out << bad << " failed" << (missing > 0 ? ", " : "");
  if (missing > 0) out << missing << " missing";
  out << "\n";
  for (const std::string& fault : Faults(input.groups)) out << fault << "\n";
}

void WriteJson(std::ostream& out, const Input& input, Charset charset) {
  Station station;
  for (const Group& group : input.groups) {
    const GroupNews news = Apply(station, group);
    std::string json = "{";
    const auto add = [&json](std::string_view key, std::string_view value) {
      if (json.size() > 1) json += ",";
      json += "\"";
      json += key;
      json += "\":";
      json += value;
    };
    if (group.blocks[0].good()) add("pi", JsonString("0x" + Hex4(group.blocks[0].word)));
    if (group.blocks[1].good()) {
      const std::uint16_t block2 = group.blocks[1].word;
      const GroupType type = TypeOf(block2);
      add("group", JsonString(TypeName(type)));
      add("tp", JsonBool(Field(block2, 10, 1)));
      add("prog_type", JsonString(PtyName(static_cast<int>(Field(block2, 9, 5)))));
      if (type.code == 0) {
        add("ta", JsonBool(Field(block2, 4, 1)));
        add("is_music", JsonBool(Field(block2, 3, 1)));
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
        if (news.ps) add("ps", JsonString(Shown(station.ps, charset, false)));
      } else if (type.code == 2 && news.rt) {
        add("radiotext",
            JsonString(Shown(Chars(station.rt).first(station.rt_length()), charset, true)));
      } else if (news.ct && station.ct->valid()) {
        const std::string local = IsoLocalTime(*station.ct);
        if (!local.empty()) add("clock_time", JsonString(local));
      }
    }
    out << json << "}\n";
  }
}

void WriteHex(std::ostream& out, const Input& input) {
  for (const Group& group : input.groups) {
    for (int b = 0; b < 4; ++b) {
      if (b > 0) out << ' ';
      out << (group.blocks[b].good() ? Hex4(group.blocks[b].word) : "----");
    }
    out << "\n";
  }
}

}  // namespace rdsdecode
