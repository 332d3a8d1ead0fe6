/*
 * Opens, checks, reads and creates regular files. Opening by name goes through one path: open
 * without following links or blocking, then TakeRegular judges the descriptor itself with fstat,
 * so that a name swapped in between cannot matter. OpenFailure looks at the name again only to
 * word a refusal. Failures come back through FileError together with an invalid descriptor, and
 * success clears the error.
 */
#include "common/station_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace station {
namespace {

// The refusal of what lstat finds at `path` once an open has failed with `error`: a link or a
// pipe is named as what it is rather than by the open's errno.
FileError OpenFailure(const std::string& path, int error) {
  struct stat there {};
  // ELOOP comes from O_NOFOLLOW meeting a link, ENXIO from opening a pipe for writing with no
  // reader. If the name has changed since and is now a regular file, a folder or gone, the errno
  // stands.
  if ((error == ELOOP || error == ENXIO || error == EWOULDBLOCK) &&
      ::lstat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode)) {
    return {"open", 0, NotRegularReason(there.st_mode)};
  }
  return {"open", error, ""};
}

// Whether `mode` is a regular file's; else `error` says why: a folder by EISDIR, anything else
// by what it is.
bool IsRegular(mode_t mode, FileError& error) {
  if (S_ISDIR(mode)) {
    error = {"open", EISDIR, ""};
    return false;
  }
  if (!S_ISREG(mode)) {
    error = {"open", 0, NotRegularReason(mode)};
    return false;
  }
  return true;
}

// The descriptor when it is a regular file, with O_NONBLOCK cleared; else nothing and why.
FileDescriptor TakeRegular(FileDescriptor fd, FileError& error, struct stat* info = nullptr) {
  struct stat own {};
  // Callers that need more than the type, such as the owner, pass `info` and get the result of
  // this same fstat.
  struct stat& st = info != nullptr ? *info : own;
  if (::fstat(fd.get(), &st) != 0) {
    error = {"open", errno, ""};
    return FileDescriptor();
  }
  if (!IsRegular(st.st_mode, error)) return FileDescriptor();
  // Non-blocking mode was wanted for the open alone; the other status flags are kept as they are.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = {"open", errno, ""};
    return FileDescriptor();
  }
  error = {};
  return fd;
}

std::string OwnerName(uid_t uid) {
  const passwd* owner = ::getpwuid(uid);
  return owner != nullptr ? owner->pw_name : "user " + std::to_string(uid);
}

}  // namespace

std::string NotRegularReason(mode_t type) {
  if (S_ISREG(type)) return "";
  if (S_ISLNK(type)) return "is a symbolic link, not a regular file";
  if (S_ISFIFO(type)) return "is a named pipe, not a regular file";
  if (S_ISDIR(type)) return "is a directory, not a regular file";
  if (S_ISCHR(type) || S_ISBLK(type)) return "is a device, not a regular file";
  if (S_ISSOCK(type)) return "is a socket, not a regular file";
  return "is not a regular file";
}

FileDescriptor OpenRegularFile(const std::string& path, int flags, FileError& error) {
  FileDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    error = OpenFailure(path, errno);
    return fd;
  }
  return TakeRegular(std::move(fd), error);
}

FileDescriptor AdoptRegularFile(int fd, FileError& error) {
  // Nothing refused is closed: it may be one of the standard streams.
  struct stat st {};
  // Tested before anything is changed, so a refused descriptor keeps its flags and its position.
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    error = {"open", EBADF, ""};
    return FileDescriptor();
  }
  if (!IsRegular(st.st_mode, error)) return FileDescriptor();
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    error = {"open", errno, ""};
    return FileDescriptor();
  }
  error = {};
  return FileDescriptor(fd);
}

WholeFile ReadWhole(int fd, std::size_t limit) {
  WholeFile file;
  std::string& bytes = file.bytes;
  std::size_t done = 0;
  // Room for one byte over the limit tells a longer file from one that just fits: with a limit of
  // 10 the buffer is 11, and filling it means too long.
  bytes.resize(limit < 65536 ? limit + 1 : 65536);
  for (;;) {
    // A full buffer either already holds the extra byte, which ends the reading, or doubles,
    // capped at limit + 1.
    if (done == bytes.size()) {
      if (done > limit) break;
      bytes.resize(std::min(limit + 1, bytes.size() * 2));
    }
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file.error = {"read", errno, ""};
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Bytes read before an error are kept, so callers must look at `error` before trusting the
  // content to be whole.
  file.too_long = done > limit;
  bytes.resize(std::min(done, limit));
  return file;
}

WholeFile ReadWholeFile(const std::string& path, std::size_t limit) {
  WholeFile file;
  const FileDescriptor fd = OpenRegularFile(path, O_RDONLY, file.error);
  if (!fd.valid()) return file;
  return ReadWhole(fd.get(), limit);
}

FileDescriptor CreateOwnFile(const std::string& path, mode_t mode, FileError& error) {
  // O_TRUNC is left out on purpose: the file is emptied only after its type and owner have passed,
  // so a refused file keeps its content.
  FileDescriptor fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode));
  if (!fd.valid()) {
    error = OpenFailure(path, errno);
    error.step = "create";
    return fd;
  }
  struct stat info {};
  fd = TakeRegular(std::move(fd), error, &info);
  if (!fd.valid()) {
    // The helpers report "open"; here the failed step is the creation.
    error.step = "create";
    return fd;
  }
  // O_CREAT without O_EXCL also opens a file that was there before, possibly another user's; one
  // made just now belongs to the effective user.
  if (info.st_uid != ::geteuid()) {
    error = {"create", 0, "is a file of " + OwnerName(info.st_uid) + ", not of this user"};
    return FileDescriptor();
  }
  if (::ftruncate(fd.get(), 0) != 0) {
    error = {"create", errno, ""};
    return FileDescriptor();
  }
  return fd;
}

}  // namespace station
