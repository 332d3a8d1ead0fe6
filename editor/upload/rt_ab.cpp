#include "upload/rt_ab.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pages/replace_file.h"

namespace zefr {
namespace {

constexpr std::size_t kFileSize = 2 + 64 + 1;

std::string Failure(const std::filesystem::path& file, int error) {
  return "\"" + file.string() + "\": " + std::strerror(error);
}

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
  // Not blocking on a FIFO, not reading more than the file can hold.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return {std::nullopt, Failure(file, errno)};
  }
  struct stat info {};
  std::string bytes(kFileSize + 1, '\0');
  std::size_t done = 0;
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EINVAL;
  } else {
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  if (error != 0) return {std::nullopt, Failure(file, error)};
  bytes.resize(done);
  auto state = RtAbStateFromBytes(bytes);
  if (!state) return {std::nullopt, "\"" + file.string() + "\": not a radiotext A/B state"};
  return {state, ""};
}

std::optional<std::string> SaveRtAbState(const RtAbState& state,
                                         const std::filesystem::path& file) {
  std::filesystem::path temporary = file;
  temporary += ".new";
  // A directory where the new file goes is named as what it is.
  struct stat in_the_way {};
  if (::lstat(temporary.c_str(), &in_the_way) == 0 && S_ISDIR(in_the_way.st_mode)) {
    return Failure(temporary, EISDIR);
  }
  const FileStepError error =
      ReplaceFile(file.string(), temporary.string(), RtAbFileBytes(state), 0666);
  if (!error) return std::nullopt;
  return Failure(error.step == "rename" ? file : temporary, error.reason);
}

}  // namespace zefr
