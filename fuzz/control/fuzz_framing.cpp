// A control client's bytes of any kind, cut into pieces of any sizes, with and
// without a station token: the steps never depend on where the pieces end, no
// line reaches the commands before a good AUTH or after an HTTP request line,
// none is longer than 1024 bytes or holds a line end, no AUTH line is ever a
// command (so no token reaches the log), and nothing follows a close.
//
// The first byte chooses the token (bit 0) and whether the client ends its
// side (bit 1); each later byte below 0x08 cuts a piece there (the byte
// itself stays in the input, so the cuts are part of what is sent).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "control/line_framing.h"

namespace {

using zefr::FramedStep;
using Kind = FramedStep::Kind;

constexpr std::string_view kToken = "s3cret";

std::vector<FramedStep> StepsOf(std::string_view token, const std::vector<std::string_view>& pieces,
                                bool ends) {
  zefr::ClientFraming framing(token);
  std::vector<FramedStep> steps;
  for (std::string_view piece : pieces) framing.Take(piece, steps);
  if (ends) framing.End(steps);
  return steps;
}

bool IsAuthName(std::string_view line) {
  if (line.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((line[i] & ~0x20) != "AUTH"[i]) return false;
  }
  return line.size() == 4 || line[4] == ' ' || line[4] == '\t' || line[4] == '=';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view token = (data[0] & 1) != 0 ? kToken : std::string_view();
  const bool ends = (data[0] & 2) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0x08) {
      pieces.push_back(bytes.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  pieces.push_back(bytes.substr(start));

  const std::vector<FramedStep> steps = StepsOf(token, pieces, ends);
  if (steps != StepsOf(token, {bytes}, ends)) __builtin_trap();
  // One byte at a time, the way a slow client sends.
  std::vector<std::string_view> single;
  for (std::size_t i = 0; i < bytes.size(); ++i) single.push_back(bytes.substr(i, 1));
  if (steps != StepsOf(token, single, ends)) __builtin_trap();

  std::string_view first_line = bytes.substr(0, bytes.find('\n'));
  const bool first_line_complete = bytes.find('\n') != std::string_view::npos || ends;
  if (first_line.ends_with('\r')) first_line.remove_suffix(1);
  if (first_line_complete && first_line.size() <= zefr::kMaxControlLine &&
      zefr::LooksLikeHttpRequest(first_line)) {
    if (steps.size() != 1 || steps[0].kind != Kind::kClose) __builtin_trap();
  }
  bool authenticated = token.empty();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const FramedStep& step = steps[i];
    switch (step.kind) {
      case Kind::kCommand:
        if (!authenticated) __builtin_trap();
        if (step.text.size() > zefr::kMaxControlLine) __builtin_trap();
        if (step.text.find('\n') != std::string::npos) __builtin_trap();
        if (IsAuthName(step.text)) __builtin_trap();
        break;
      case Kind::kReply:
        if (!step.text.starts_with("OK") && !step.text.starts_with("ERR ")) __builtin_trap();
        if (step.text == "OK") authenticated = true;
        break;
      case Kind::kClose:
        if (i + 1 != steps.size()) __builtin_trap();
        if (step.text.empty()) __builtin_trap();
        break;
    }
  }
  return 0;
}
