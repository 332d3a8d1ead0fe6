/*
 * Reads the control token from a file closed to other users, compares a given token with it, and
 * tells whether a numeric address is loopback. The functions share no state. A failed read comes
 * back as an empty token with the path and reason in the problem text, so callers must check that
 * text first.
 */
#include "control/control_access.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_descriptor.h"
#include "control/line_text.h"

namespace zefr {
namespace {

constexpr std::size_t kLongestTokenFile = 4096;

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

ControlTokenRead ReadControlToken(const std::filesystem::path& path) {
  const std::string shown = path.string() + ": ";
  // A pipe or a device at that name would block the open or the read.
  station::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return {"", shown + std::strerror(errno)};
  struct stat info {};
  // Type and mode are taken from the open descriptor, so they describe the very file that is read
  // below, even if the name is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return {"", shown + std::strerror(errno)};
  if (!S_ISREG(info.st_mode)) return {"", shown + "not a regular file"};
  // Any group or other bit refuses the file: 0640 leaves 040, while 0600 and 0400 leave 0.
  if ((info.st_mode & 077) != 0) {
    return {"", shown + "mode " + ModeText(info.st_mode) +
                    " lets other users at the token; it must be 0600 or stricter (chmod 600 " +
                    path.string() + ")"};
  }
  std::string text;
  char buffer[1024];
  // Stops once the limit is passed, at 5120 bytes at most, so a huge file is never read whole;
  // exactly 4096 bytes still pass.
  while (text.size() <= kLongestTokenFile) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {"", shown + std::strerror(errno)};
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.size() > kLongestTokenFile) return {"", shown + "longer than 4 KiB, not a token file"};
  std::string_view line(text);
  // Without a newline, find returns npos and the whole text is the line.
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = Trimmed(line);
  if (line.empty()) return {"", shown + "holds no token on its first line"};
  return {std::string(line), ""};
}

bool TokensMatch(std::string_view given, std::string_view token) {
  // Every byte of the token is looked at whatever the given text holds; only
  // the token's length shows in the time taken.
  unsigned difference = given.size() == token.size() ? 0 : 1;
  // Missing bytes count as 0; the length difference set above still makes a shorter text fail.
  for (std::size_t i = 0; i < token.size(); ++i) {
    const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(token[i]) ^ other;
  }
  return difference == 0;
}

bool IsLoopbackAddress(std::string_view host) {
  const std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  // Byte 12 is the first octet of the embedded IPv4 address.
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

}  // namespace zefr
