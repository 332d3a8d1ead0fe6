// The control channel's Unix socket, made in a folder that other users may
// write: bound inside a private folder of its own, given its mode and group
// there, and only then moved to its name, so that nothing is ever changed by
// a path that someone else could have replaced with a link.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_descriptor.h"

namespace zefr {

// The group that may use the socket beside its owner (mode 0660).
struct SocketGroup {
  gid_t id = 0;
  std::string name;  // as the log and the messages show it

  bool operator==(const SocketGroup&) const = default;
};

// A group by its name or number, as the system knows it; nothing when there
// is none.
std::optional<SocketGroup> FindGroup(std::string_view name_or_number);

struct UnixListener {
  station::FileDescriptor fd;
  dev_t device = 0;  // the socket file, to know it again at the end
  ino_t inode = 0;
};

// Listens on a new socket at `path`: mode 0600, or 0660 with `group`. A
// socket already there that no one listens on is taken for one that a killed
// editor left and replaced; a socket that still has its listener, or
// anything else there, stays. Nothing on success (`made` then holds the
// listener), else the reason, naming the system's error.
std::optional<std::string> ListenOnUnixSocket(const std::filesystem::path& path,
                                              const std::optional<SocketGroup>& group, int backlog,
                                              UnixListener& made);

}  // namespace zefr
