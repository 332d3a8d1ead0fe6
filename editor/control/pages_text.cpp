/*
 * Writes a set of station pages as editable text and reads such text back. ExportPages prints the
 * current page number and then one section per page. ImportPages goes through the text line by
 * line and hands each field to SetField, which picks the parser for it. A parser returns nothing
 * on success or a message, to which ImportPages adds the line number. Import is strict: each page
 * and each field must come exactly once, and the caller's pages change only when the whole text is
 * good.
 */
#include "control/pages_text.h"

#include <array>
#include <bitset>

#include "common/cp437.h"
#include "control/control_command.h"
#include "control/cp437_text.h"
#include "control/line_text.h"
#include "pages/tables.h"
#include "views/main_screen.h"

namespace zefr {
namespace {

// A name's position here is its index in fields_seen. A name added here also needs a branch in
// SetField, which otherwise returns no fault and stores nothing.
constexpr std::array<std::string_view, 11> kFieldNames = {"PI",  "DI",  "MS", "PTY", "TP", "TA",
                                                          "PS0", "PS1", "RT", "AF",  "CT"};
constexpr int kLowestAfTenths = 876;  // AF code 1, 87.6 MHz
constexpr int kAfCodeLimit = 204;     // 107.9 MHz

std::string AfText(const std::array<unsigned char, 7>& af) {
  // Empty slots at the end are left out; Af sets them to 0 again on import. An array of zeros
  // gives an empty value.
  std::size_t used = af.size();
  while (used > 0 && af[used - 1] == 0) --used;
  std::string text;
  for (std::size_t slot = 0; slot < used; ++slot) {
    if (slot > 0) text += ' ';
    // An empty slot between used ones is written as "-", so that the later frequencies keep their
    // slots.
    text += af[slot] == 0 ? "-" : std::string(Trimmed(AfSlotText(af[slot])));
  }
  return text;
}

std::string PtyText(unsigned char key) {
  if (const PtyEntry* entry = FindPty(key)) return std::string(WithoutTrailingSpaces(entry->name));
  // A key that FindPty does not know is written as the glyph of its byte.
  return Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(&key), 1));
}

using Fault = std::optional<std::string>;

Fault Text(std::string_view name, std::string_view value, std::size_t width, std::string& bytes) {
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  // Quotes inside need no escape: "a"b" holds a"b.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
    return std::string(name) + " is a text in double quotes";
  }
  value = value.substr(1, value.size() - 2);
  bytes.clear();
  while (!value.empty()) {
    const Utf8Character character = DecodeUtf8(value);
    const std::string_view written = value.substr(0, character.length);
    value.remove_prefix(character.length);
    if (!character.valid) return std::string(name) + " holds bytes that are not UTF-8";
    const auto byte = station::UnicodeToCp437(character.code);
    // Unlike Utf8ToCp437, this puts no '?' or plain form in place of a character: the import fails
    // instead. Bytes below 32 are refused even where they have a glyph.
    if (!byte || *byte < 32) {
      return std::string(name) + ": \"" + std::string(written) +
             "\" is not a character of code page 437";
    }
    bytes += static_cast<char>(*byte);
  }
  // Counted after conversion, one byte per character: "ü" takes two bytes in UTF-8 but one of the
  // width here.
  if (bytes.size() > width) {
    return std::string(name) + " is longer than " + std::to_string(width) + " characters";
  }
  return std::nullopt;
}

Fault Flag(std::string_view name, std::string_view value, Field<1>& field) {
  if (value != "0" && value != "1") return std::string(name) + " is 0 or 1";
  field.Assign(value);
  return std::nullopt;
}

Fault Choice(std::string_view name, std::string_view value, std::string_view first,
             std::string_view second, Field<6>& field) {
  for (std::string_view stored : {first, second}) {
    if (SameIgnoringCase(value, WithoutTrailingSpaces(stored))) {
      // Stores the padded spelling of the table, not what was typed: "mono" becomes "Mono  ".
      field.Assign(stored);
      return std::nullopt;
    }
  }
  return std::string(name) + " is " + std::string(WithoutTrailingSpaces(first)) + " or " +
         std::string(second);
}

Fault Pi(std::string_view value, Field<4>& field) {
  std::string upper(value);
  for (char& c : upper) {
    // Only a to f are raised; any other letter stays as it is for the digit check below.
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  bool hex = upper.size() == 4;
  for (char c : upper) hex = hex && !HexDigitBits(static_cast<unsigned char>(c)).empty();
  if (!hex) return "PI is four hexadecimal digits";
  field.Assign(upper);
  return std::nullopt;
}

Fault Af(std::string_view value, std::array<unsigned char, 7>& af) {
  // Slots the line does not mention end up empty instead of keeping their old frequency.
  af.fill(0);
  std::size_t slot = 0;
  while (!(value = Trimmed(value)).empty()) {
    const std::size_t end = value.find_first_of(" \t");
    const std::string_view item = value.substr(0, end);
    value.remove_prefix(item.size());
    // Tested before the item is looked at, so an eighth item is refused even when it is "-".
    if (slot == af.size()) return "AF has at most 7 slots";
    if (item == "-") {
      ++slot;
      continue;
    }
    // "NN.N" or "NNN.N" MHz, or whole MHz.
    const std::size_t point = item.find('.');
    const std::string_view whole = item.substr(0, point);
    const std::string_view tenth =
        point == std::string_view::npos ? std::string_view("0") : item.substr(point + 1);
    // "98.5" and "98" pass; "98.", ".5" and "98.55" do not. At most three digits keep the number
    // small, and stoi, which throws on text without a number, runs only after this check.
    const bool digits = !whole.empty() && whole.size() <= 3 && tenth.size() == 1 &&
                        whole.find_first_not_of("0123456789") == std::string_view::npos &&
                        tenth.find_first_not_of("0123456789") == std::string_view::npos;
    const int tenths = digits ? std::stoi(std::string(whole)) * 10 + (tenth[0] - '0') : 0;
    // 98.5 MHz is 985 tenths, and 985 - 875 gives code 110. The upper limit of 204 also makes the
    // code fit in an unsigned char.
    const int code = tenths - (kLowestAfTenths - 1);
    if (!digits || code < 1 || code > kAfCodeLimit) {
      return "AF \"" + std::string(item) + "\" is not a frequency from 87.6 to 107.9 (MHz) or -";
    }
    af[slot++] = static_cast<unsigned char>(code);
  }
  return std::nullopt;
}

Fault SetField(StationPage& page, std::string_view name, std::string_view value) {
  std::string bytes;
  Fault fault;
  if (name == "PI") return Pi(value, page.PI);
  if (name == "DI") return Choice(name, value, "Mono  ", "Stereo", page.DI);
  if (name == "MS") return Choice(name, value, "Music ", "Speech", page.MS);
  if (name == "PTY") {
    const auto key = PtyKeyFromText(value);
    if (!key) return "PTY is a programme type name such as Pop M, or 0 to 15 or 31";
    // Built from a count and a character, so a key of 0 would still be a string of length one.
    page.PTY.Assign(std::string(1, static_cast<char>(*key)));
    return std::nullopt;
  }
  if (name == "TP") return Flag(name, value, page.TP);
  if (name == "TA") return Flag(name, value, page.TA);
  if (name == "CT") return Flag(name, value, page.CT);
  if (name == "AF") return Af(value, page.AF);
  // The assignment inside the condition keeps the message: on a fault the field is not assigned,
  // no later name matches, and the fault is returned at the end.
  if (name == "PS0" && !(fault = Text(name, value, 8, bytes))) page.PS0.Assign(bytes);
  if (name == "PS1" && !(fault = Text(name, value, 8, bytes))) page.PS1.Assign(bytes);
  if (name == "RT" && !(fault = Text(name, value, 64, bytes))) page.RT.Assign(bytes);
  return fault;
}

// Names must match in case, unlike the values of DI and MS.
int FieldIndex(std::string_view name) {
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (kFieldNames[i] == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::string ExportPages(const PageSet& pages) {
  std::string text =
      "# zefr station pages: texts in quotes, AF in MHz (- an empty slot)\n"
      "current = " +
      std::to_string(pages.current) + "\n";
  // Spaces at the end are taken as padding and left out; leading ones stay visible inside the
  // quotes.
  const auto quoted = [](std::string_view field) {
    return "\"" + Cp437ToUtf8(WithoutTrailingSpaces(field)) + "\"";
  };
  for (int p = 1; p <= kPageCount; ++p) {
    const StationPage& page = pages.Page(p);
    text += "\n[page " + std::to_string(p) + "]\n";
    text += "PI = " + Cp437ToUtf8(page.PI.view()) + "\n";
    text += "DI = " + Cp437ToUtf8(WithoutTrailingSpaces(page.DI.view())) + "\n";
    text += "MS = " + Cp437ToUtf8(WithoutTrailingSpaces(page.MS.view())) + "\n";
    text += "PTY = " + PtyText(page.PTY[0]) + "\n";
    text += "TP = " + Cp437ToUtf8(page.TP.view()) + "\n";
    text += "TA = " + Cp437ToUtf8(page.TA.view()) + "\n";
    text += "PS0 = " + quoted(page.PS0.view()) + "\n";
    text += "PS1 = " + quoted(page.PS1.view()) + "\n";
    text += "RT = " + quoted(page.RT.view()) + "\n";
    text += "AF = " + AfText(page.AF) + "\n";
    text += "CT = " + Cp437ToUtf8(page.CT.view()) + "\n";
  }
  return text;
}

std::optional<PagesTextError> ImportPages(std::string_view text, PageSet& pages) {
  // A UTF-8 byte order mark would otherwise become part of the first line and keep it from being
  // read as a comment or field.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // All fields are set in this copy, so an error on any line leaves the caller's pages as they
  // were.
  PageSet read = pages;
  std::optional<int> current;
  std::bitset<kPageCount> pages_seen;
  // Remembers where each section began, so that a missing field can be reported at its header.
  std::array<int, kPageCount> header_line{};
  std::array<std::bitset<kFieldNames.size()>, kPageCount> fields_seen{};
  int page = 0;  // the section being read; 0 before the first
  int number = 0;
  while (!text.empty()) {
    // Blank lines and comments count too, so the number matches what a text editor shows.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its line end; npos + 1 would wrap to 0, remove nothing and loop
    // forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = Trimmed(line);
    // A # starts a comment only at the beginning of a line; after a value it belongs to the value.
    if (line.empty() || line.starts_with('#')) continue;

    if (line.starts_with('[')) {
      // The length is tested first, so that positions 6 and 7 exist. The range 1 to 9 is written
      // out here and for current, so a change of kPageCount must be carried over to both.
      if (line.size() != 8 || !line.starts_with("[page ") || line[6] < '1' || line[6] > '9' ||
          line[7] != ']') {
        return PagesTextError{number, "a section is [page 1] to [page 9]"};
      }
      page = line[6] - '0';
      if (pages_seen[page - 1]) {
        return PagesTextError{number, "[page " + std::to_string(page) + "] comes twice"};
      }
      pages_seen[page - 1] = true;
      header_line[page - 1] = number;
      continue;
    }
    // Splits at the first equals sign, so RT = "a = b" keeps the second one in its text.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      return PagesTextError{number, "not a \"field = value\" line"};
    }
    const std::string_view name = Trimmed(line.substr(0, equals));
    const std::string_view value = Trimmed(line.substr(equals + 1));
    // "current" is accepted only here; inside a section it is reported as an unknown field.
    if (page == 0) {
      if (name != "current") {
        return PagesTextError{number, "before [page 1] only \"current = 1\" to \"9\" stands"};
      }
      if (current) return PagesTextError{number, "current comes twice"};
      if (value.size() != 1 || value[0] < '1' || value[0] > '9') {
        return PagesTextError{number, "current is a page number from 1 to 9"};
      }
      current = value[0] - '0';
      continue;
    }
    const int index = FieldIndex(name);
    if (index < 0) {
      return PagesTextError{number, "no field \"" + std::string(name).substr(0, 24) +
                                        "\" (PI, DI, MS, PTY, TP, TA, PS0, PS1, RT, AF, CT)"};
    }
    if (fields_seen[page - 1][index]) {
      return PagesTextError{
          number, std::string(name) + " comes twice in [page " + std::to_string(page) + "]"};
    }
    fields_seen[page - 1][index] = true;
    if (Fault fault = SetField(read.Page(page), name, value)) return PagesTextError{number, *fault};
  }
  // Line number 0 marks an error that belongs to no single line.
  if (!current) return PagesTextError{0, "no \"current = \" line"};
  for (int p = 1; p <= kPageCount; ++p) {
    if (!pages_seen[p - 1]) {
      return PagesTextError{0, "no [page " + std::to_string(p) + "] section"};
    }
    // Reports the first missing field in the order of kFieldNames, whatever order the section
    // uses.
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      if (!fields_seen[p - 1][i]) {
        return PagesTextError{header_line[p - 1], "[page " + std::to_string(p) + "] has no " +
                                                      std::string(kFieldNames[i]) + " line"};
      }
    }
  }
  read.current = *current;
  pages = read;
  return std::nullopt;
}

}  // namespace zefr
