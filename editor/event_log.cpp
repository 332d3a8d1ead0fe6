/*
 * Builds the text of one log line and finds out whether standard error leads to the journal.
 * LogLineText joins the time from IsoTimeText to the event's fields and passes the two free texts
 * through LogQuoted. StandardErrorIsJournal is not called from there: its answer comes in as the
 * journal flag.
 */
#include "event_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace zefr {

std::string IsoTimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  // Zones lie within a day of UTC.
  const int offset_minutes = static_cast<int>(local.tm_gmtoff / 60) % (24 * 60);
  // The sign goes first, as dividing a negative offset would put a minus into both parts: -210
  // minutes becomes 210 and prints as "-03:30".
  const int whole = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char offset[16];
  std::snprintf(offset, sizeof offset, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', whole / 60,
                whole % 60);
  return std::string(text) + offset;
}

std::string LogQuoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      quoted += ' ';
    } else {
      // Bytes from 0x80 up arrive here unchanged, since the cast above keeps a signed char from
      // passing for a control character.
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string LogLineText(const LogEvent& event, std::time_t when, bool journal) {
  std::string line;
  if (journal) line = "<" + std::to_string(static_cast<int>(event.priority)) + ">";
  line += IsoTimeText(when) + " " + event.name;
  if (event.page) line += " page=" + std::to_string(*event.page);
  // Kind and client go in unquoted, so they must hold no space.
  if (!event.kind.empty()) line += " kind=" + event.kind;
  if (!event.client.empty()) line += " client=" + event.client;
  if (event.line) line += " line=" + LogQuoted(*event.line);
  if (event.result) line += " result=" + LogQuoted(*event.result);
  return line;
}

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream) return false;
  std::uintmax_t device = 0;
  std::uintmax_t inode = 0;
  if (std::sscanf(stream, "%" SCNuMAX ":%" SCNuMAX, &device, &inode) != 2) return false;
  struct stat info {};
  if (::fstat(STDERR_FILENO, &info) != 0) return false;
  return static_cast<std::uintmax_t>(info.st_dev) == device &&
         static_cast<std::uintmax_t>(info.st_ino) == inode;
}

}  // namespace zefr
