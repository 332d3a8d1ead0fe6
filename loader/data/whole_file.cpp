#include "data/whole_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace vornik {

namespace {

// The refusal of a name that is not a regular file, or nothing; `mode`, when given, gets the
// permission bits of the regular file of that name (nothing when there is none).
FileError refusal(const std::string& path, std::optional<mode_t>* mode = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return {"create", errno};
  }
  if (S_ISREG(st.st_mode)) {
    if (mode != nullptr) *mode = st.st_mode & 07777;
    return {};
  }
  if (S_ISDIR(st.st_mode)) return {"create", EISDIR};
  if (S_ISLNK(st.st_mode)) return {"create", 0, "is a symbolic link, not a regular file"};
  if (S_ISFIFO(st.st_mode)) return {"create", 0, "is a named pipe, not a regular file"};
  return {"create", 0, "is not a regular file"};
}

}  // namespace

std::string temporary_name(const std::string& path, long pid) {
  return path + "." + std::to_string(pid) + ".tmp";
}

void remove_stale_temporaries(const std::string& path) {
  const std::filesystem::path whole(path);
  const std::filesystem::path dir = whole.has_parent_path() ? whole.parent_path() : ".";
  const std::string prefix = whole.filename().string() + ".";
  const std::string suffix = ".tmp";
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const long pid = std::stol(digits);
    // Another run that still writes keeps its temporary.
    if (pid == ::getpid() || pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 ||
        errno != ESRCH) {
      continue;
    }
    ::unlink(it->path().c_str());
  }
}

FileError replace_file(const std::string& path, std::string_view bytes) {
  std::optional<mode_t> old_mode;
  if (const FileError refused = refusal(path, &old_mode)) return refused;
  const std::string temp = temporary_name(path, ::getpid());
  // A file of this name comes from an earlier process with the same number.
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return {"create", errno};
  const auto give_up = [&](int reason, bool close_it) {
    if (close_it) ::close(fd);
    ::unlink(temp.c_str());
    return FileError{"write", reason != 0 ? reason : EIO};
  };
  // The new file keeps the permissions of the one it replaces.
  if (old_mode && ::fchmod(fd, *old_mode) != 0) return give_up(errno, true);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return give_up(n == 0 ? EIO : errno, true);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return give_up(errno, true);
  if (::close(fd) != 0) return give_up(errno, false);
  // A name that became something else meanwhile is still not written through:
  // the rename replaces the name, whatever it is, or fails on a directory.
  if (const FileError refused = refusal(path)) {
    ::unlink(temp.c_str());
    return refused;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) return give_up(errno, false);
  return {};
}

}  // namespace vornik
