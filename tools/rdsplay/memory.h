// The encoder's memory as the player takes it: the 512-byte image that the simulated encoder
// keeps (encoder.eep) or the loader's dump (vornik.out), turned into the 2080 bits of one
// play-out cycle in the order the encoder sends them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace rdsplay {

inline constexpr int kBitsPerGroup = 104;
inline constexpr int kPsGroups = 4;
inline constexpr int kRtGroups = 16;
inline constexpr int kCycleGroups = kPsGroups + kRtGroups;
inline constexpr int kCycleBits = kCycleGroups * kBitsPerGroup;  // 2080

// One cycle: PS groups 0 to 3, then RT groups 0 to 15, each bit 0 or 1.
using Cycle = std::array<std::uint8_t, kCycleBits>;

struct MemoryRead {
  std::optional<Cycle> cycle;
  std::string kind;   // "memory image" or "dump", when read
  std::string error;  // why the file is not a whole memory, when not
};

// The memory in `content`: exactly 512 bytes are an image (the PS groups in bytes 0 to 51,
// the RT groups in bytes 256 to 463, bit 7 of each byte first); a text whose "0" and "1"
// characters (up to a Ctrl-Z) number exactly 2080 is a dump. Anything else is not whole.
MemoryRead ParseMemory(const std::string& content);

// The file at `path`, read without following a symbolic link or waiting on a pipe.
MemoryRead ReadMemory(const std::string& path);

}  // namespace rdsplay
