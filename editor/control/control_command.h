// The control protocol of playout software: one command per line, UTF-8,
// each answered by one line "OK", "OK <detail>" or "ERR <reason>".
//
//   RT=text  PS0=text  PS1=text  TA=0|1  TP=0|1  PTY=name|number  PAGE=1..9
//   UPLOAD  STATUS  WATCH  HELP
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "pages/pages.h"

namespace zefr {

enum class ControlVerb { kRt, kPs0, kPs1, kTa, kTp, kPty, kPage, kUpload, kStatus, kWatch, kHelp };

struct ControlCommand {
  ControlVerb verb;
  // RT, PS0, PS1: the text as CP437 bytes, not yet cut to the field's width;
  // TA, TP: "0" or "1"; PTY: the PTY table key 'A' to 'Q'; PAGE: "1" to "9".
  std::string value;

  bool operator==(const ControlCommand&) const = default;
};

// Why a line is not a command; the reply is "ERR " and the reason.
struct ControlError {
  std::string reason;
};

// One line without its line end (a CR at its end is dropped). The command
// name may be written in any case; nothing is changed by parsing.
std::variant<ControlCommand, ControlError> ParseControlLine(std::string_view line);

// The PTY table key of a programme type given by its name ("Pop M", in any
// case, trailing spaces ignored) or its number (0 to 15, 31).
std::optional<unsigned char> PtyKeyFromText(std::string_view text);

// What the last successful load put into the encoder, apart from what has
// been commanded since.
struct OnAirState {
  int page = 1;
  StationPage fields{};
  char ab_flag = 'A';
  char ct_mode_digit = '0';
  std::string time;  // when the load ended, as the log shows it
};

// What STATUS reports besides the pages: the A/B flag of the last upload and
// the last upload's time and result, as the caller words them, empty when
// there was none; since when a load runs and an upload waits, empty for
// none; and what is on air.
struct ControlStatus {
  char ab_flag = 'A';  // 'A' or 'B'
  std::string last_upload_time;
  std::string last_upload_result;
  std::string running_since;
  std::string pending_since;
  std::optional<OnAirState> on_air;
};

// The on-air state as STATUS and WATCH show it: "page=1 PS0=\"...\" ... time=\"...\"".
std::string OnAirFields(const OnAirState& on_air);

// A text in double quotes, its quotes and backslashes escaped with a backslash.
std::string QuotedText(std::string_view utf8);

struct ControlReply {
  std::string line;      // without the line end; never holds a control character
  bool upload = false;   // the current page should go to the encoder
  bool traffic = false;  // TA or TP changed: its upload is not held back
  bool watch = false;    // the client gets the station's events from now on
};

// Carries out a parsed command on `pages` (only the current page, or the
// current page number, changes).
ControlReply ApplyControlCommand(PageSet& pages, const ControlCommand& command,
                                 const ControlStatus& status);

// ParseControlLine, then ApplyControlCommand, or the "ERR" reply.
ControlReply RunControlLine(PageSet& pages, std::string_view line, const ControlStatus& status);

}  // namespace zefr
