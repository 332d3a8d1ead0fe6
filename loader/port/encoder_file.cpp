#include "port/encoder_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "data/whole_file.h"
#include "port/link.h"

namespace vornik {
namespace {

std::string reason() { return std::strerror(errno); }

}  // namespace

SerialEeprom::Memory load_memory(const std::filesystem::path& path) {
  SerialEeprom::Memory memory;
  memory.fill(0xFF);
  // Not read through a symbolic link: it would be saved over the link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return memory;
    if (errno == ELOOP) {
      throw LinkError(path.string() +
                      ": is a symbolic link, not a regular file; the encoder "
                      "memory is not kept through one");
    }
    throw LinkError(path.string() + ": cannot read the encoder memory: " + reason());
  }
  // One byte more than the memory holds tells a file that is too long.
  std::array<std::uint8_t, 513> bytes;
  std::size_t got = 0;
  while (got < bytes.size()) {
    // EINTR is not retried: a signal that ends the run came in a read that may never end.
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      const std::string why = reason();
      ::close(fd);
      throw LinkError(path.string() + ": cannot read the encoder memory: " + why);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != memory.size()) {
    throw LinkError(path.string() + ": is not a memory image of exactly 512 bytes");
  }
  std::copy_n(bytes.begin(), memory.size(), memory.begin());
  return memory;
}

void save_memory(const std::filesystem::path& path, const SerialEeprom::Memory& memory) {
  const FileError error = replace_file(
      path.string(), std::string_view(reinterpret_cast<const char*>(memory.data()), memory.size()));
  if (error) throw LinkError(path.string() + ": cannot save the encoder memory: " + error.why());
}

void remove_stale_saves(const std::filesystem::path& path) {
  remove_stale_temporaries(path.string());
}

}  // namespace vornik
