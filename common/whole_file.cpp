#include "common/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "common/file_descriptor.h"
#include "common/station_file.h"

namespace station {
namespace {

std::string FolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// CheckReplaceable, and the permission bits of the file that is there.
FileError Replaceable(const std::string& path, std::optional<mode_t>& old_mode) {
  struct stat there {};
  if (::lstat(path.c_str(), &there) != 0) {
    if (errno == ENOENT) return {};
    return {"create", errno, ""};
  }
  if (S_ISDIR(there.st_mode)) return {"create", EISDIR, ""};
  if (!S_ISREG(there.st_mode)) return {"create", 0, NotRegularReason(there.st_mode)};
  if ((there.st_mode & 0222) == 0) return {"create", EACCES, ""};
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return {"create", errno, ""};
  old_mode = there.st_mode & 07777;
  return {};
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

// The process number in a temporary's name for `name`, or nullopt when `entry` is no such
// name; 0 for the shared "<name>.new" of earlier versions.
std::optional<long> TemporaryOf(std::string_view entry, std::string_view name) {
  if (entry.size() <= name.size() + 1 || !entry.starts_with(name) || entry[name.size()] != '.') {
    return std::nullopt;
  }
  std::string_view rest = entry.substr(name.size() + 1);
  if (rest == "new") return 0;
  std::string_view digits;
  if (rest.starts_with("new.")) {
    digits = rest.substr(4);
  } else if (rest.ends_with(".tmp") || rest.ends_with(".new")) {
    digits = rest.substr(0, rest.size() - 4);
  }
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::stol(std::string(digits));
}

// Whether the process of that number is gone, so that its temporary is stale. A number of
// another user's process (EPERM) counts as running.
bool Gone(long pid) {
  if (pid == 0 || pid == ::getpid()) return true;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string TemporaryName(const std::string& path, long pid) {
  return path + "." + std::to_string(pid) + ".tmp";
}

FileError CheckReplaceable(const std::string& path) {
  std::optional<mode_t> old_mode;
  return Replaceable(path, old_mode);
}

namespace {

// A read-only descriptor of the file that `fd` holds open as `temporary`, or nothing and the
// errno: the name is opened without following a link and must still be the file created.
FileDescriptor ReadBack(const std::string& temporary, int fd, int& failure) {
  FileDescriptor read(::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat created {};
  struct stat opened {};
  if (!read.valid() || ::fstat(fd, &created) != 0 || ::fstat(read.get(), &opened) != 0) {
    failure = errno;
    return FileDescriptor();
  }
  if (created.st_dev != opened.st_dev || created.st_ino != opened.st_ino) {
    failure = EEXIST;  // the temporary's name was taken over meanwhile
    return FileDescriptor();
  }
  const int flags = ::fcntl(read.get(), F_GETFL);
  if (flags < 0 || ::fcntl(read.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    failure = errno;
    return FileDescriptor();
  }
  return read;
}

FileError ReplaceWhole(const std::string& path, std::string_view bytes, mode_t new_file_mode,
                       FileDescriptor* written) {
  std::optional<mode_t> old_mode;
  if (FileError refused = Replaceable(path, old_mode)) return refused;
  // The creation mask narrows the mode as it does for any new file.
  const mode_t mode = old_mode.value_or(new_file_mode) & 0777 & ~mode_t{S_IWOTH};
  const std::string temporary = TemporaryName(path, ::getpid());
  // A file of this name comes from an earlier process with the same number.
  struct stat left_over {};
  if (::lstat(temporary.c_str(), &left_over) == 0 && !S_ISDIR(left_over.st_mode)) {
    ::unlink(temporary.c_str());
  }
  FileDescriptor fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) return {"create", errno, "", temporary};
  FileError error;
  // A full disk may show only when the data go out.
  if (!WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) error = {"write", errno, "", temporary};
  // Opened while the temporary is still this process's own name, so that it is the file written.
  FileDescriptor read_back;
  if (!error && written != nullptr) {
    int failure = 0;
    read_back = ReadBack(temporary, fd.get(), failure);
    if (!read_back.valid()) error = {"create", failure, "", temporary};
  }
  if (::close(fd.Release()) != 0 && !error) error = {"close", errno, "", temporary};
  // A name that became something else meanwhile is still not written through: the rename
  // replaces the name, whatever it is, or fails on a directory.
  if (!error) error = Replaceable(path, old_mode);
  if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = {"rename", errno, ""};
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  // The rename itself reaches the disk with the folder.
  const FileDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  if (written != nullptr) *written = std::move(read_back);
  return {};
}

}  // namespace

FileError ReplaceWholeFile(const std::string& path, std::string_view bytes, mode_t new_file_mode) {
  return ReplaceWhole(path, bytes, new_file_mode, nullptr);
}

FileError ReplaceWholeFile(const std::string& path, std::string_view bytes, mode_t new_file_mode,
                           FileDescriptor& written) {
  return ReplaceWhole(path, bytes, new_file_mode, &written);
}

void SweepStaleTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string name = std::filesystem::path(path).filename().string();
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(entries)) {
    const std::optional<long> pid = TemporaryOf(entry->d_name, name);
    if (pid && Gone(*pid)) stale.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  for (const std::string& entry : stale) {
    const std::string stale_path = (std::filesystem::path(folder) / entry).string();
    struct stat info {};
    if (::lstat(stale_path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      ::unlink(stale_path.c_str());
    }
  }
}

}  // namespace station
