// One editor per station folder: an advisory lock (flock) on the lock file
// beside the store file, zefr.dat.lock, held for as long as the value lives.
// The editor holds it from start to end; anything else that writes the
// store (an export, an import) takes it too, so that no two saves interleave.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "common/file_descriptor.h"

namespace zefr {

inline constexpr char kLockSuffix[] = ".lock";

struct StoreLockAttempt;

class StoreLock {
 public:
  // Never waits: a lock that another process holds is refused at once.
  static StoreLockAttempt Take();

  StoreLock(StoreLock&& other) noexcept;
  StoreLock& operator=(StoreLock&& other) noexcept;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  // Removes the lock file and lets the lock go.
  ~StoreLock();

 private:
  StoreLock(station::FileDescriptor fd, std::string removed_at_release)
      : fd_(std::move(fd)), lock_file_(std::move(removed_at_release)) {}
  void Release();

  station::FileDescriptor fd_;
  std::string lock_file_;  // empty when the folder itself is locked
};

// The lock, or why there is none: the folder, and the process that holds
// it where that can be known.
struct StoreLockAttempt {
  std::optional<StoreLock> lock;
  std::string refusal;
};

}  // namespace zefr
