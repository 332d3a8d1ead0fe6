/*
 * Gathers one client's bytes into lines and turns each line into steps for the caller to carry
 * out. Take adds new bytes to pending_ and hands each finished line to Line, which answers AUTH
 * itself, refuses the client, or passes the line on as a command. Steps are only appended, so
 * their order is the order in which the caller must act. Once closed_ is set, Take and End add
 * nothing more.
 */
#include "control/line_framing.h"

#include <array>
#include <utility>

#include "control/control_access.h"
#include "control/line_text.h"

namespace zefr {
namespace {

constexpr char kLineTooLong[] = "ERR line longer than 1024 bytes";

// A line's length leaves out its line end, LF or CR LF.
bool TooLong(std::string_view line) {
  // A trailing CR may be half of a line end whose LF has not come yet, so 1024 bytes and a CR are
  // still within the limit.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line.size() > kMaxControlLine;
}

// The characters of an HTTP token (RFC 9110, 5.6.2): the methods and the
// field names are made of them.
bool IsTokenCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  // Without this, a line that starts with a colon would pass as a header with an empty field name.
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenCharacter(c)) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// " HTTP/1.1", " HTTP/2" at the end of a request line.
bool EndsWithHttpVersion(std::string_view line) {
  const std::size_t at = line.rfind(" HTTP/");
  if (at == std::string_view::npos) return false;
  // For "GET / HTTP/1.1" this leaves "1.1". One digit, or digit, dot, digit, is accepted; "1.10"
  // is not.
  const std::string_view version = line.substr(at + 6);
  if (version.empty() || !IsDigit(version[0])) return false;
  return version.size() == 1 || (version.size() == 3 && version[1] == '.' && IsDigit(version[2]));
}

// The AUTH line: "AUTH token" (the name in any case); `given` is the token
// without the blanks around it. An "AUTH=..." counts too, so that no token
// ever reaches the commands and their log.
bool IsAuthLine(std::string_view line, std::string_view& given) {
  if (line.size() < 4 || !SameIgnoringCase(line.substr(0, 4), "AUTH")) return false;
  // "AUTHOR x" is an ordinary line, since its fifth character is none of these separators.
  if (line.size() > 4 && line[4] != ' ' && line[4] != '\t' && line[4] != '=') return false;
  // A bare "AUTH" takes position 4, the end of the line, and gives an empty token; position 5
  // would make substr throw.
  given = Trimmed(line.substr(line.size() > 4 ? 5 : 4));
  return true;
}

}  // namespace

bool LooksLikeHttpRequest(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  static constexpr std::array<std::string_view, 10> kMethods = {
      "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
  if (const std::size_t space = line.find(' '); space != std::string_view::npos) {
    const std::string_view method = line.substr(0, space);
    const std::string_view target = line.substr(space + 1);
    if (!target.empty() && target.front() != ' ') {
      for (std::string_view known : kMethods) {
        if (SameIgnoringCase(method, known)) return true;
      }
      // An unknown method needs the version at the end, while "GET /" is enough for a known one.
      if (IsToken(method) && EndsWithHttpVersion(line)) return true;
    }
  }
  const std::size_t colon = line.find(':');
  // "Host: x" matches, but "RT = a:b" does not, because a blank is no token character.
  return colon != std::string_view::npos && IsToken(line.substr(0, colon));
}

void ClientFraming::Take(std::string_view bytes, std::vector<FramedStep>& steps) {
  if (closed_) return;
  // The first line may begin in bytes kept from earlier calls. With "AB" pending and "C\nD"
  // arriving, the search starts at 2, the line is "ABC", and "D" stays pending.
  std::size_t start = 0;
  // Only the new bytes can hold a line end.
  std::size_t search_from = pending_.size();
  pending_.append(bytes);
  for (std::size_t end; !closed_ && (end = pending_.find('\n', search_from)) != std::string::npos;
       start = search_from = end + 1) {
    const std::string_view line = std::string_view(pending_).substr(start, end - start);
    // Leaves start at the long line, so the check after the loop reports it once the lines before
    // it have been handled.
    if (TooLong(line)) break;
    Line(line, steps);
  }
  if (closed_) {
    pending_.clear();
    return;
  }
  pending_.erase(0, start);
  // Covers a finished line that is too long as well as an unfinished one, which keeps pending_
  // from growing without limit.
  if (TooLong(std::string_view(pending_).substr(0, pending_.find('\n')))) {
    steps.push_back({FramedStep::Kind::kReply, kLineTooLong});
    Close("a line longer than 1024 bytes", steps);
  }
}

void ClientFraming::End(std::vector<FramedStep>& steps) {
  if (closed_) return;
  if (!pending_.empty()) {
    // Take has already checked the length of what is pending, so it goes to Line directly.
    std::string last = std::move(pending_);
    Line(last, steps);
  }
  pending_.clear();
  closed_ = true;
}

void ClientFraming::Line(std::string_view line, std::vector<FramedStep>& steps) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  const bool first = lines_ == 0;
  ++lines_;
  // Checked before AUTH, and closed without any reply step.
  if (first && LooksLikeHttpRequest(line)) {
    Close("its first line is an HTTP request", steps);
    return;
  }
  std::string_view given;
  if (IsAuthLine(line, given)) {
    // Must come before the next test: with no token, authenticated_ is true from the start.
    if (token_.empty()) {
      steps.push_back({FramedStep::Kind::kReply, "OK no token is needed here"});
    } else if (authenticated_) {
      steps.push_back({FramedStep::Kind::kReply, "ERR already authenticated"});
    } else if (TokensMatch(given, token_)) {
      authenticated_ = true;
      steps.push_back({FramedStep::Kind::kReply, "OK"});
    } else {
      steps.push_back({FramedStep::Kind::kReply, "ERR wrong token"});
      Close("a wrong token", steps);
    }
    return;
  }
  if (!authenticated_) {
    steps.push_back({FramedStep::Kind::kReply, "ERR send AUTH and the token first"});
    Close("no AUTH first", steps);
    return;
  }
  // The text is copied because `line` may view pending_, which Take erases from afterwards.
  steps.push_back({FramedStep::Kind::kCommand, std::string(line)});
}

// Any last reply must be appended before this call, so that the close is the final step.
void ClientFraming::Close(std::string why, std::vector<FramedStep>& steps) {
  steps.push_back({FramedStep::Kind::kClose, std::move(why)});
  closed_ = true;
}

}  // namespace zefr
