#include "pages/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace zefr {
namespace {

int CreateTemporary(const std::string& temporary, mode_t mode) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
    struct stat left_over {};
    if (::lstat(temporary.c_str(), &left_over) != 0 || S_ISDIR(left_over.st_mode)) break;
    ::unlink(temporary.c_str());
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // no progress, and no reason given
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string FolderOf(const std::string& file) {
  const std::string folder = std::filesystem::path(file).parent_path().string();
  return folder.empty() ? "." : folder;
}

FileStepError ReplaceFile(const std::string& file, const std::string& temporary,
                          std::string_view bytes, mode_t mode, bool exact_mode) {
  const int fd = CreateTemporary(temporary, mode);
  if (fd < 0) return {"create", errno};
  FileStepError error;
  if (exact_mode && ::fchmod(fd, mode) != 0) error = {"mode", errno};
  // A full disk may show only when the data go out.
  if (!error && (!WriteAll(fd, bytes) || ::fsync(fd) != 0)) error = {"write", errno};
  if (::close(fd) != 0 && !error) error = {"close", errno};
  if (!error && ::rename(temporary.c_str(), file.c_str()) != 0) error = {"rename", errno};
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  // The rename itself reaches the disk with the folder.
  const int folder = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return {};
}

}  // namespace zefr
