// The headless editor's log: one event per line in a fixed form that tools
// can read with one regular expression,
//
//   2027-01-02T10:15:01+01:00 command page=1 client=uid:1000,pid:4242 line="RT=A - B" result="OK"
//   2027-01-02T10:15:02+01:00 upload page=1 kind=plain result="OK"
//
// the time in ISO 8601 with the zone's offset, the event's name, then the
// fields that it has, always in this order: page, kind, client, line,
// result. Texts are in double quotes, a quote or backslash in them escaped
// with a backslash. Under systemd (JOURNAL_STREAM naming standard error)
// each line starts with its syslog priority as "<N>", which journald takes
// as the entry's priority, so that journalctl -p err shows the failures.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zefr {

// The syslog priorities that the log uses.
enum class LogPriority { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

struct LogEvent {
  LogPriority priority = LogPriority::kInfo;
  std::string name;                   // "start", "command", "upload", "end", ...: [a-z-]+
  std::optional<int> page;            // the page it concerns
  std::string kind;                   // a word: "plain", "clock-time", ...; empty for none
  std::string client;                 // who sent a command; empty for none
  std::optional<std::string> line;    // a client's line
  std::optional<std::string> result;  // what came of it
};

// `when` in local time as ISO 8601 with the zone's offset:
// "2027-01-02T10:15:01+01:00".
std::string IsoTimeText(std::time_t when);

// `text` in double quotes, a quote or a backslash in it after a backslash and
// a control character as a space, so that the field ends where its quote does.
std::string LogQuoted(std::string_view text);

// The line of `event` at `when`, without its line end; with the "<N>"
// priority prefix when `journal`.
std::string LogLineText(const LogEvent& event, std::time_t when, bool journal);

// Whether standard error is the stream that systemd's JOURNAL_STREAM names
// (its device and inode): then the lines go to the journal.
bool StandardErrorIsJournal();

}  // namespace zefr
