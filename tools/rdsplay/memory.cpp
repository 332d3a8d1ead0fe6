/*
 * Turns a file's bytes into the 2080 bits of one cycle, or into an error text. ReadMemory opens
 * the file, makes sure it is a regular one and collects a bounded amount; ParseMemory then decides
 * between image and dump from the content alone. A result carries either a cycle with its kind or
 * an error.
 */
#include "memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_descriptor.h"

namespace rdsplay {
namespace {

constexpr std::size_t kImageBytes = 512;
constexpr std::size_t kPsStart = 0;
constexpr std::size_t kRtStart = 256;
// A dump is 2444 bytes; anything far longer is neither kind.
constexpr std::size_t kMaxBytes = 65536;

// Appends from position at and moves it on, so a second call continues where the first stopped, at
// bit 416 after the four PS groups. A group is 13 whole bytes. The caller must make sure content
// reaches that far.
void TakeBytes(const std::string& content, std::size_t start, int groups, Cycle& cycle, int& at) {
  for (int i = 0; i < groups * kBitsPerGroup; ++i) {
    const auto byte = static_cast<unsigned char>(content[start + static_cast<std::size_t>(i / 8)]);
    cycle[static_cast<std::size_t>(at++)] = (byte >> (7 - i % 8)) & 1u;
  }
}

}  // namespace

MemoryRead ParseMemory(const std::string& content) {
  MemoryRead read;
  Cycle cycle{};
  // No dump is lost by testing the size first, as 512 characters cannot hold 2080 digits.
  if (content.size() == kImageBytes) {
    int at = 0;
    TakeBytes(content, kPsStart, kPsGroups, cycle, at);
    TakeBytes(content, kRtStart, kRtGroups, cycle, at);
    read.cycle = cycle;
    read.kind = "memory image";
    return read;
  }
  std::size_t digits = 0;
  bool text = true;
  for (char c : content) {
    if (c == '\x1a') break;
    const auto byte = static_cast<unsigned char>(c);
    // The unsigned copy keeps bytes from 0x80 up from counting as negative, and so as control
    // characters.
    if (byte < 0x20 && c != '\r' && c != '\n' && c != '\t') text = false;
    if (c != '0' && c != '1') continue;
    // Counting goes on past the end of the cycle, so a text with 2081 digits is refused and
    // reported with its true count.
    if (digits < cycle.size()) cycle[digits] = c == '1';
    ++digits;
  }
  if (text && digits == cycle.size()) {
    read.cycle = cycle;
    read.kind = "dump";
    return read;
  }
  read.error = text && digits > 0
                   ? "not a whole dump: " + std::to_string(digits) + " bits, expected " +
                         std::to_string(kCycleBits)
                   : "not a whole encoder memory image: " + std::to_string(content.size()) +
                         " bytes, expected " + std::to_string(kImageBytes);
  return read;
}

MemoryRead ReadMemory(const std::string& path) {
  MemoryRead read;
  // O_NONBLOCK lets the open of a pipe without a writer return at once, so that the fstat below
  // can refuse it.
  const station::FileDescriptor fd(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    read.error = errno == ELOOP ? "is a symbolic link; the memory is not read through one"
                                : std::string("cannot open: ") + std::strerror(errno);
    return read;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    read.error = "is not a regular file";
    return read;
  }
  std::string content;
  char buffer[8192];
  // Bounded even if the file grows meanwhile: one read past the limit ends the loop.
  while (content.size() <= kMaxBytes) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.error = std::string("cannot read: ") + std::strerror(errno);
      return read;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  if (content.size() > kMaxBytes) {
    read.error = "too large for an encoder memory image or a dump";
    return read;
  }
  return ParseMemory(content);
}

}  // namespace rdsplay
