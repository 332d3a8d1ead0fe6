/*
 * Turns one line of text into a command, carries it out on a PageSet and words the one-line reply.
 * RunControlLine joins the two halves: ParseControlLine checks the line against the kVerbs table
 * and converts its value without touching any page, and ApplyControlCommand then changes the
 * current page or the page number. Uploads are not done here; the reply's flags ask the caller for
 * them. Page text is held as CP437 and converted to UTF-8 on its way into a reply.
 */
#include "control/control_command.h"

#include <array>

#include "control/cp437_text.h"
#include "control/line_text.h"
#include "pages/tables.h"

namespace zefr {
namespace {

constexpr std::string_view kHelpLine =
    "OK commands: RT=text PS0=text PS1=text TA=0|1 TP=0|1 PTY=name|number PAGE=1..9 UPLOAD "
    "STATUS WATCH HELP";

// The spelling, the verb and whether a "=" must follow; ParseControlLine refuses a line that
// disagrees with takes_value before it looks at the value.
struct VerbName {
  std::string_view name;
  ControlVerb verb;
  bool takes_value;
};

// The array size must match the list: a larger one would compile and add entries with an empty
// name, which a line such as "=x" would then match.
constexpr std::array<VerbName, 11> kVerbs = {{
    {"RT", ControlVerb::kRt, true},
    {"PS0", ControlVerb::kPs0, true},
    {"PS1", ControlVerb::kPs1, true},
    {"TA", ControlVerb::kTa, true},
    {"TP", ControlVerb::kTp, true},
    {"PTY", ControlVerb::kPty, true},
    {"PAGE", ControlVerb::kPage, true},
    {"UPLOAD", ControlVerb::kUpload, false},
    {"STATUS", ControlVerb::kStatus, false},
    {"WATCH", ControlVerb::kWatch, false},
    {"HELP", ControlVerb::kHelp, false},
}};

// A piece of the client's line, safe to repeat in a reply: converted like a
// text value and cut short.
std::string Quoted(std::string_view given) {
  // The cut is made on CP437, where each character is one byte, so it cannot split a UTF-8
  // sequence. A text of 30 characters shows its first 24 and then "...".
  std::string bytes = Utf8ToCp437(given);
  const bool cut = bytes.size() > 24;
  if (cut) bytes.resize(24);
  return "\"" + Cp437ToUtf8(bytes) + (cut ? "...\"" : "\"");
}

ControlError Error(std::string reason) { return {std::move(reason)}; }

// The field's bytes as the reply shows them; the glyphs of CP437 hold no
// control characters.
std::string Shown(std::string_view field) { return Cp437ToUtf8(WithoutTrailingSpaces(field)); }

// The caller's words, on one line.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    // The cast keeps UTF-8 whole: where char is signed, bytes from 0x80 up would be negative,
    // count as below 0x20 and turn into spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return line;
}

// The size counts characters because the value is CP437, one byte each. For a field of 8, a value
// of 10 bytes is answered "OK cut to 8 characters (10 given)"; the command still counts as OK.
template <std::size_t N>
std::string AssignText(Field<N>& field, const std::string& value) {
  field.Assign(value);
  if (value.size() <= N) return "OK";
  return "OK cut to " + std::to_string(N) + " characters (" + std::to_string(value.size()) +
         " given)";
}

// The fields of a page as STATUS shows them, from "PS0" to "CT".
std::string PageFields(const StationPage& page) {
  // A key that is not in the table gives null, shown as "?".
  const PtyEntry* pty = FindPty(page.PTY[0]);
  return "PS0=" + QuotedText(Shown(page.PS0.view())) +
         " PS1=" + QuotedText(Shown(page.PS1.view())) + " RT=" + QuotedText(Shown(page.RT.view())) +
         " TA=" + Cp437ToUtf8(page.TA.view()) + " TP=" + Cp437ToUtf8(page.TP.view()) +
         " PTY=" + QuotedText(pty ? std::string(WithoutTrailingSpaces(pty->name)) : "?") +
         " CT=" + Cp437ToUtf8(page.CT.view());
}

// Another value, such as a NUL, would put a stray byte into the reply line.
char ShownFlag(char flag) { return flag == 'A' || flag == 'B' ? flag : '?'; }

// "no", or since when, quoted.
std::string Since(const std::string& time) {
  return time.empty() ? "no" : QuotedText(OneLine(time));
}

std::string StatusLine(const PageSet& pages, const ControlStatus& status) {
  std::string upload = "none";
  // Either text is enough to show an upload; "none" stands without quotes, so it differs from a
  // quoted result.
  if (!status.last_upload_time.empty() || !status.last_upload_result.empty()) {
    upload =
        QuotedText(OneLine(status.last_upload_time) + " " + OneLine(status.last_upload_result));
  }
  return "OK page=" + std::to_string(pages.current) + " " + PageFields(pages.Current()) +
         " AB=" + ShownFlag(status.ab_flag) + " upload=" + upload +
         " running=" + Since(status.running_since) + " pending=" + Since(status.pending_since) +
         " onair" + (status.on_air ? ": " + OnAirFields(*status.on_air) : "=none");
}

}  // namespace

std::string QuotedText(std::string_view utf8) {
  std::string quoted = "\"";
  // Going byte by byte is enough for UTF-8, since the bytes of a multi-byte character are all 0x80
  // or above and never equal a quote or backslash. The text a"b becomes "a\"b".
  for (char ch : utf8) {
    if (ch == '"' || ch == '\\') quoted += '\\';
    quoted += ch;
  }
  return quoted + "\"";
}

// StatusLine puts this behind "onair: ", so a change to the fields here changes the STATUS reply
// too.
std::string OnAirFields(const OnAirState& on_air) {
  return "page=" + std::to_string(on_air.page) + " " + PageFields(on_air.fields) +
         " AB=" + ShownFlag(on_air.ab_flag) +
         " clock=" + (on_air.ct_mode_digit == '0' ? "no" : "yes") +
         " time=" + QuotedText(OneLine(on_air.time));
}

std::optional<unsigned char> PtyKeyFromText(std::string_view text) {
  text = Trimmed(text);
  if (text.empty()) return std::nullopt;
  if (text.find_first_not_of("0123456789") == std::string_view::npos) {
    // Two digits at most keeps stoi within range whatever the client sends; "07" is taken as 7,
    // "007" is refused.
    if (text.size() > 2) return std::nullopt;
    const int number = std::stoi(std::string(text));
    // Numbers 0 to 15 map to 'A' to 'P', so 10 gives 'K'. 31 takes the next letter, 'Q', and 16 to
    // 30 have no key.
    if (number <= 15) return static_cast<unsigned char>('A' + number);
    if (number == 31) return static_cast<unsigned char>('Q');
    return std::nullopt;
  }
  for (const PtyEntry& entry : kPtyTable) {
    if (SameIgnoringCase(text, WithoutTrailingSpaces(entry.name))) return entry.key;
  }
  return std::nullopt;
}

std::variant<ControlCommand, ControlError> ParseControlLine(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  // The first "=" splits the line, so a text may hold more of them: "RT=a=b" has the value "a=b".
  // Without one, `equals` is npos and the whole line is the name.
  const std::size_t equals = line.find('=');
  const std::string_view name = Trimmed(line.substr(0, equals));
  const bool has_value = equals != std::string_view::npos;
  const std::string_view raw = has_value ? line.substr(equals + 1) : std::string_view{};
  if (name.empty() && !has_value) return Error("empty line (try HELP)");

  const VerbName* found = nullptr;
  for (const VerbName& verb : kVerbs) {
    if (SameIgnoringCase(name, verb.name)) found = &verb;
  }
  if (!found) return Error("unknown command " + Quoted(name) + " (try HELP)");
  // Replies use the table's spelling, so "ta=5" is answered with "TA takes 0 or 1".
  const std::string verb_name(found->name);
  if (!found->takes_value) {
    if (has_value) return Error(verb_name + " takes no value");
    return ControlCommand{found->verb, ""};
  }
  if (!has_value) return Error(verb_name + " needs a value: " + verb_name + "=...");

  const std::string_view value = Trimmed(raw);
  switch (found->verb) {
    case ControlVerb::kRt:
    case ControlVerb::kPs0:
    case ControlVerb::kPs1:
      // Texts use `raw`, not the trimmed value, so spaces a client puts around a text to place it
      // survive.
      return ControlCommand{found->verb, Utf8ToCp437(raw)};
    case ControlVerb::kTa:
    case ControlVerb::kTp:
      if (value != "0" && value != "1") {
        return Error(verb_name + " takes 0 or 1, not " + Quoted(value));
      }
      return ControlCommand{found->verb, std::string(value)};
    case ControlVerb::kPty:
      if (const auto key = PtyKeyFromText(value)) {
        return ControlCommand{found->verb, std::string(1, static_cast<char>(*key))};
      }
      return Error("no programme type " + Quoted(value) +
                   " (a name such as Pop M, or 0 to 15 or 31)");
    case ControlVerb::kPage:
      if (value.size() != 1 || value[0] < '1' || value[0] > '9') {
        return Error("PAGE takes 1 to 9, not " + Quoted(value));
      }
      return ControlCommand{found->verb, std::string(value)};
    // Verbs without a value have returned above, so this only completes the switch.
    default:
      return Error("unknown command " + Quoted(name));
  }
}

ControlReply ApplyControlCommand(PageSet& pages, const ControlCommand& command,
                                 const ControlStatus& status) {
  StationPage& page = pages.Current();
  switch (command.verb) {
    case ControlVerb::kRt:
      return {AssignText(page.RT, command.value), true};
    case ControlVerb::kPs0:
      return {AssignText(page.PS0, command.value), true};
    case ControlVerb::kPs1:
      return {AssignText(page.PS1, command.value), true};
    case ControlVerb::kTa:
    case ControlVerb::kTp: {
      // The value is checked again because this function can be called with a command that did not
      // come from the parser. Each such break ends at "ERR bad value", with the pages unchanged.
      if (command.value != "0" && command.value != "1") break;
      Field<1>& flag = command.verb == ControlVerb::kTa ? page.TA : page.TP;
      // Compared before Assign overwrites the old flag. TA=1 on a page that already has 1 still
      // asks for an upload, but not as a traffic change.
      const bool changed = flag.view() != command.value;
      flag.Assign(command.value);
      return {"OK", true, changed};
    }
    case ControlVerb::kPty:
      if (command.value.size() != 1 || !FindPty(command.value[0])) break;
      page.PTY.Assign(command.value);
      return {"OK", true};
    case ControlVerb::kPage:
      if (command.value.size() != 1 || command.value[0] < '1' || command.value[0] > '9') break;
      // Takes effect for later commands, and the upload asked for here is of the newly chosen
      // page.
      pages.current = command.value[0] - '0';
      return {"OK page " + command.value, true};
    case ControlVerb::kUpload:
      return {"OK", true};
    case ControlVerb::kStatus:
      return {StatusLine(pages, status), false};
    case ControlVerb::kWatch:
      return {
          "OK watching: one line per event (upload started, on air, failed, encoder not "
          "ready)",
          false, false, true};
    case ControlVerb::kHelp:
      return {std::string(kHelpLine), false};
  }
  return {"ERR bad value", false};
}

ControlReply RunControlLine(PageSet& pages, std::string_view line, const ControlStatus& status) {
  auto parsed = ParseControlLine(line);
  // A line that does not parse returns here, before `pages` is touched, and asks for no upload.
  if (auto* error = std::get_if<ControlError>(&parsed)) return {"ERR " + error->reason, false};
  return ApplyControlCommand(pages, std::get<ControlCommand>(parsed), status);
}

}  // namespace zefr
