// The simulated encoder's memory kept between runs: a file of the memory's 512 bytes.
#pragma once

#include <filesystem>

#include "port/eeprom.h"

namespace vornik {

// The memory file of the simulated encoder, in the current directory.
inline constexpr const char* kEncoderMemoryFile = "encoder.eep";

// The memory kept in `path`: exactly 512 bytes, or all 0xFF when there is no
// such file. Throws LinkError for a file that cannot be read, has another
// size or is not a regular file (a link, a named pipe), and for one that this
// user may not write: the memory could not keep the load.
SerialEeprom::Memory load_memory(const std::filesystem::path& path);
// Replaces `path` by the memory as a whole (common/whole_file.h): a failure leaves
// the old file, a name that is not a regular file is refused. Throws LinkError.
void save_memory(const std::filesystem::path& path, const SerialEeprom::Memory& memory);
// Removes the temporaries that saves to `path` killed while they wrote have left behind.
void remove_stale_saves(const std::filesystem::path& path);

}  // namespace vornik
