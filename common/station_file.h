// Opening and reading a file of the station folder. A folder that several users share may hold
// anything under a file's name, so a name is opened without following a symbolic link and
// without blocking (a named pipe would wait for a writer for ever), and only a regular file is
// taken; what the descriptor is, not what the name was a moment before, decides.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "common/file_descriptor.h"
#include "common/file_error.h"

namespace station {

// Why a file of this type is not taken: "is a symbolic link, not a regular file" and the like;
// empty for a regular file.
std::string NotRegularReason(mode_t type);

// Opens the regular file `path` with `flags` (O_RDONLY, O_RDWR, ...; O_CLOEXEC, O_NOFOLLOW and
// O_NONBLOCK are added, and O_NONBLOCK is cleared again once it is open). A symbolic link, named
// pipe, device, socket or directory of that name is refused with its kind in `error.detail`
// (a directory as EISDIR); a missing file is `error.reason` ENOENT. `error.step` is "open".
FileDescriptor OpenRegularFile(const std::string& path, int flags, FileError& error);

// Takes over the descriptor `fd` that this process was given open (by the program that started
// it) as its regular file, marked close-on-exec and read from its start: refused as
// OpenRegularFile refuses, and a number that is no open descriptor with EBADF.
FileDescriptor AdoptRegularFile(int fd, FileError& error);

// A whole file read into memory, or why not.
struct WholeFile {
  std::string bytes;
  FileError error;
  bool too_long = false;  // more than the limit was there: `bytes` holds the first `limit`
};

// Reads `fd` from where it stands to its end, at most `limit` bytes (one more is read to tell a
// longer file). A read interrupted by a signal is tried again.
WholeFile ReadWhole(int fd, std::size_t limit);
// The regular file `path` (OpenRegularFile), read whole up to `limit` bytes.
WholeFile ReadWholeFile(const std::string& path, std::size_t limit);

// Creates `path` for writing, or truncates it when it is already a regular file of this user's;
// never through a link, never blocking. Anything else there, a file of another user included, is
// refused as OpenRegularFile refuses, naming its kind or its owner. For files that a run writes
// as it goes (a trace), not for those replaced as a whole.
FileDescriptor CreateOwnFile(const std::string& path, mode_t mode, FileError& error);

}  // namespace station
