#include "upload/rt_ab.h"

#include <cerrno>

#include "common/station_file.h"
#include "common/whole_file.h"

namespace zefr {
namespace {

constexpr std::size_t kFileSize = 2 + 64 + 1;

}  // namespace

char NextAbFlag(RtAbMode mode, const std::optional<RtAbState>& last, const Field<64>& radiotext) {
  switch (mode) {
    case RtAbMode::kA:
      return 'A';
    case RtAbMode::kB:
      return 'B';
    case RtAbMode::kToggle:
      break;
  }
  if (!last) return 'B';
  const char other = last->flag == 'A' ? 'B' : 'A';
  return last->radiotext == radiotext ? last->flag : other;
}

std::string RtAbFileBytes(const RtAbState& state) {
  std::string bytes;
  bytes += state.flag;
  bytes += '\n';
  bytes += state.radiotext.view();
  bytes += '\n';
  return bytes;
}

std::optional<RtAbState> RtAbStateFromBytes(std::string_view bytes) {
  if (bytes.size() != kFileSize || (bytes[0] != 'A' && bytes[0] != 'B') || bytes[1] != '\n' ||
      bytes.back() != '\n') {
    return std::nullopt;
  }
  RtAbState state;
  state.flag = bytes[0];
  state.radiotext.Assign(bytes.substr(2, 64));
  return state;
}

RtAbLoad LoadRtAbState(const std::filesystem::path& file) {
  // Not blocking on a FIFO, not through a link, not reading more than the file can hold.
  const station::WholeFile read = station::ReadWholeFile(file.string(), kFileSize);
  if (read.error.reason == ENOENT) return {};
  if (read.error) return {std::nullopt, "\"" + file.string() + "\": " + read.error.why()};
  std::optional<RtAbState> state;
  if (!read.too_long) state = RtAbStateFromBytes(read.bytes);
  if (!state) return {std::nullopt, "\"" + file.string() + "\": not a radiotext A/B state"};
  return {state, ""};
}

std::optional<std::string> SaveRtAbState(const RtAbState& state,
                                         const std::filesystem::path& file) {
  const station::FileError error = station::ReplaceWholeFile(file.string(), RtAbFileBytes(state));
  if (!error) return std::nullopt;
  return "\"" + (error.path.empty() ? file.string() : error.path) + "\": " + error.why();
}

}  // namespace zefr
