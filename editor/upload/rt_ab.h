// The radiotext A/B flag across uploads: which flag and radiotext went out
// last, kept in "zefr.rtab" beside zefr.dat so that a restart goes on from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "options.h"
#include "pages/pages.h"

namespace zefr {

inline constexpr char kRtAbFileName[] = "zefr.rtab";

struct RtAbState {
  char flag = 'A';  // 'A' or 'B'
  Field<64> radiotext;

  bool operator==(const RtAbState&) const = default;
};

// The flag for an upload of `radiotext`. With kToggle: the last flag while
// the radiotext is the one last sent, the other flag when it differs; without
// a last state the editor has sent A with a radiotext it does not know, so B.
char NextAbFlag(RtAbMode mode, const std::optional<RtAbState>& last, const Field<64>& radiotext);

// The flag as the configuration file's A/B line has it: '0' for A, '1' for B.
inline char AbFlagDigit(char flag) { return flag == 'B' ? '1' : '0'; }

// The file: the flag and a line end, then the 64 radiotext bytes and a line end.
std::string RtAbFileBytes(const RtAbState& state);
std::optional<RtAbState> RtAbStateFromBytes(std::string_view bytes);

// No state when the file is missing; a file that cannot be read or is not in
// the form also gives none, with a text naming the file and the fault.
struct RtAbLoad {
  std::optional<RtAbState> state;
  std::string problem;
};
RtAbLoad LoadRtAbState(const std::filesystem::path& file = kRtAbFileName);

// Writes the file whole: a new file beside it, renamed over the old one.
// Nothing on success, else a text naming the file and the reason.
std::optional<std::string> SaveRtAbState(const RtAbState& state,
                                         const std::filesystem::path& file = kRtAbFileName);

}  // namespace zefr
