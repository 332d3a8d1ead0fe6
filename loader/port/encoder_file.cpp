/*
 * Carries the encoder memory between a file and a 512-byte array through the station's whole-file
 * helpers, turning their errors into LinkError text with the file name in front. Loading first
 * asks whether the file could be replaced later, then reads it.
 */
#include "port/encoder_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "common/station_file.h"
#include "common/whole_file.h"
#include "data/text_file.h"
#include "port/link.h"

namespace vornik {

SerialEeprom::Memory load_memory(const std::filesystem::path& path) {
  SerialEeprom::Memory memory;
  memory.fill(0xFF);
  const std::string name = path.string();
  // Decided before anything is written: a memory that could not be kept is not loaded either.
  if (const FileError refused = station::CheckReplaceable(name)) {
    // Only these three reasons end the load here; after another refusal the read below decides by
    // its own result.
    if (refused.reason == EACCES || refused.reason == EPERM || refused.reason == EROFS) {
      throw LinkError(name + ": cannot save the encoder memory: " + refused.why());
    }
  }
  const station::WholeFile file = station::ReadWholeFile(name, memory.size());
  // Tested before the general error case, since a missing file is an error too: the caller then
  // gets the 0xFF fill.
  if (file.error.reason == ENOENT) return memory;
  if (file.error) {
    if (file.error.detail == station::NotRegularReason(S_IFLNK)) {
      throw LinkError(name + ": " + file.error.detail +
                      "; the encoder memory is not kept through one");
    }
    throw LinkError(name + ": cannot read the encoder memory: " + file.error.why());
  }
  // A longer file shows in too_long, a shorter one in the size, so the copy below finds its full
  // 512 bytes.
  if (file.too_long || file.bytes.size() != memory.size()) {
    throw LinkError(name + ": is not a memory image of exactly 512 bytes");
  }
  std::copy_n(file.bytes.begin(), memory.size(), memory.begin());
  return memory;
}

void save_memory(const std::filesystem::path& path, const SerialEeprom::Memory& memory) {
  const FileError error = station::ReplaceWholeFile(
      path.string(), std::string_view(reinterpret_cast<const char*>(memory.data()), memory.size()));
  if (error) throw LinkError(path.string() + ": cannot save the encoder memory: " + error.why());
}

void remove_stale_saves(const std::filesystem::path& path) {
  station::SweepStaleTemporaries(path.string());
}

}  // namespace vornik
