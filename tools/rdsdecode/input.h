// The three inputs: a bit file (the loader's dump format), the simulated
// encoder's memory image and RDS Spy hex group lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "block.h"

namespace rdsdecode {

enum class InputKind { kBits, kEeprom, kHex };

// "bit file", "encoder memory image", "hex group lines"
std::string_view InputKindName(InputKind kind);

// From an option word: "bits", "eeprom", "hex".
std::optional<InputKind> InputKindFromName(std::string_view name);

inline constexpr std::size_t kPsGroups = 4;
inline constexpr std::size_t kRtGroups = 16;
inline constexpr std::size_t kImageBits = (kPsGroups + kRtGroups) * 104;  // 2080
inline constexpr std::size_t kEepromBytes = 512;
inline constexpr std::size_t kEepromPsStart = 0;    // four groups, bytes 0 to 51
inline constexpr std::size_t kEepromRtStart = 256;  // sixteen groups, bytes 256 to 463

struct Input {
  InputKind kind = InputKind::kBits;
  std::vector<Group> groups;
  std::size_t bits_counted = 0;  // bit file only: "0"/"1" characters taken, at most 2080
  std::string error;             // why the content cannot be used; empty when it can
};

// The kind a file's content shows: 512 bytes that are not all text make a
// memory image; a first line of four hex words makes hex input; anything
// else is taken as a bit file.
InputKind DetectInput(std::string_view content);

Input ReadInput(std::string_view content, InputKind kind);

// The 20 groups of an image, given as its 2080 bits in RDS order, one 0 or 1
// per element: PS groups 0 to 3, then RT groups 0 to 15.
std::vector<Group> ImageGroups(const std::vector<unsigned char>& bits);

}  // namespace rdsdecode
