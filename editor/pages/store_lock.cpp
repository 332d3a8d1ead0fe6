/*
 * Guards the store with a non-blocking flock on the lock file beside it, or on the folder itself
 * where no lock file can be opened or made. Take opens and locks, checks that the name still leads
 * to the file it locked, and only then writes its process number, which a refused process reads
 * back for its message. Release unlinks the name before it closes the descriptor, so a process
 * that had already opened the old file can lock one without a name; that is why Take checks and
 * tries again.
 */
#include "pages/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "pages/store.h"

namespace zefr {
namespace {

constexpr int kMostAttempts = 10;

// A bare file name such as "zefr.dat" has an empty parent path, which open() would reject, so it
// becomes ".".
std::string FolderOf(const std::string& file) {
  const std::string folder = std::filesystem::path(file).parent_path().string();
  return folder.empty() ? "." : folder;
}

// For messages only: the absolute folder, or the path as given when the absolute one cannot be
// worked out.
std::string FolderText(const std::string& store_file) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(store_file, error).parent_path();
  return error ? std::filesystem::path(store_file).parent_path().string()
               : folder.lexically_normal().string();
}

// The process number that a holder wrote into the lock file; nullopt when
// none is there yet.
std::optional<pid_t> HolderOf(int fd) {
  char text[24] = {};
  const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
  if (length <= 0) return std::nullopt;
  pid_t pid = 0;
  for (ssize_t i = 0; i < length && text[i] != '\n'; ++i) {
    // The bound is tested before the multiplication: 99,999,999 may still take a digit and become
    // at most 999,999,999, which fits 32 bits.
    if (text[i] < '0' || text[i] > '9' || pid > 99'999'999) return std::nullopt;
    pid = pid * 10 + (text[i] - '0');
  }
  return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

// Truncating first keeps digits of a longer number from staying behind a shorter one. Failure is
// ignored, since the flock is the lock and the number only serves the refusal text.
void WriteHolder(int fd) {
  const std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
  }
}

// Opens the lock file: for writing, else (a file that this user may not
// write) for reading; a folder where none can be made is locked itself.
station::FileDescriptor OpenLockFile(const std::string& lock_file, const std::string& folder,
                                     bool& is_file) {
  // A symbolic link at the name is refused, a FIFO there cannot block the open, and a program
  // started with exec does not inherit the descriptor, which would keep the flock alive.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  is_file = true;
  station::FileDescriptor fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | kFlags, 0644));
  // Only a lack of write permission or a read-only file system leads to the fallbacks; other
  // errors go back with errno set for the message.
  if (fd.valid() || (errno != EACCES && errno != EROFS && errno != EPERM)) return fd;
  fd.Reset(::open(lock_file.c_str(), O_RDONLY | kFlags));
  if (fd.valid() || errno != ENOENT) return fd;
  is_file = false;
  fd.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd;
}

// Compares device and inode; lstat makes a link put at the name count as a different file.
bool SameFile(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

StoreLockAttempt StoreLock::Take() {
  std::string not_followed;
  const std::optional<std::string> store_file = StoreFilePath(&not_followed);
  if (!store_file) return {std::nullopt, not_followed};
  const std::string folder = FolderText(*store_file);
  const std::string lock_file = *store_file + kLockSuffix;
  const std::string store_folder = FolderOf(*store_file);
  // Takes the reason from errno, so errno must hold the right error at each call.
  auto cannot = [&](const std::string& what) {
    return StoreLockAttempt{std::nullopt, "cannot lock the station folder " + folder + ": " + what +
                                              ": " + std::strerror(errno)};
  };
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    bool is_file = true;
    station::FileDescriptor fd = OpenLockFile(lock_file, store_folder, is_file);
    if (!fd.valid()) return cannot(lock_file);
    struct stat info {};
    if (is_file && (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))) {
      errno = EINVAL;
      return cannot(lock_file);
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      // Kept because the read in HolderOf may change errno.
      const int error = errno;
      const std::optional<pid_t> holder = is_file ? HolderOf(fd.get()) : std::nullopt;
      if (error != EWOULDBLOCK) {
        errno = error;
        return cannot(is_file ? lock_file : folder);
      }
      std::string refusal = "the station folder " + folder + " is in use by another zefr";
      if (holder) refusal += " (process " + std::to_string(*holder) + ")";
      return {std::nullopt, refusal};
    }
    // The folder is never unlinked, so it needs no name check, and the empty name tells Release to
    // remove nothing.
    if (!is_file) return {StoreLock(std::move(fd), ""), ""};
    // A holder that let go meanwhile has removed the file this one locked:
    // then the lock is taken again on the file that is there now.
    if (SameFile(fd.get(), lock_file)) {
      WriteHolder(fd.get());
      return {StoreLock(std::move(fd), lock_file), ""};
    }
  }
  errno = EAGAIN;
  return cannot(lock_file);
}

StoreLock::StoreLock(StoreLock&& other) noexcept
    : fd_(std::move(other.fd_)), lock_file_(std::move(other.lock_file_)) {}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
  if (this != &other) {
    // The old lock goes first, while its file name is still known; after the moves that file could
    // no longer be removed.
    Release();
    fd_ = std::move(other.fd_);
    lock_file_ = std::move(other.lock_file_);
  }
  return *this;
}

StoreLock::~StoreLock() { Release(); }

void StoreLock::Release() {
  // Without a descriptor the name is left alone, as the file there may be another holder's by now.
  if (!fd_.valid()) return;
  // Removed while still held, so that no one can lock the name in between.
  if (!lock_file_.empty()) ::unlink(lock_file_.c_str());
  fd_.Reset();
}

}  // namespace zefr
