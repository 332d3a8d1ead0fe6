// The command line: options, reading the input as it arrives, choosing the output.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "charset.h"
#include "input.h"

namespace rdsdecode {

enum class Output { kReport, kJson, kHex };

struct Options {
  Output output = Output::kReport;
  Charset charset = Charset::kCp437;
  std::optional<InputKind> input;   // taken from the content when not given
  std::string file;                 // "-" for standard input
  std::optional<std::uint16_t> pi;  // keep only this station
  std::uint64_t follow_groups = 0;  // summary again every so many groups (0: only at the end)
  unsigned follow_seconds = 0;      // or every so many seconds
  std::string compare;              // the loader's dump or memory image to compare with
  unsigned rate = 0;                // an MPX signal's rate (0: the file's, or 192000 for raw)
  CarrierRecovery carrier = CarrierRecovery::kAuto;
};

inline constexpr int kExitGood = 0;
inline constexpr int kExitFaults = 1;    // a block fails its checkword, or a group is out of place
inline constexpr int kExitUnusable = 2;  // unreadable file or unusable option

// Decodes `content` as if it were the whole input; `name` is what messages
// call it. Returns the exit status.
int Decode(std::string_view content, std::string_view name, const Options& options,
           std::ostream& out, std::ostream& err);

// The whole program on `args` (without the program name).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace rdsdecode
