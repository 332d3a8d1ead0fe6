// Who may use the control channel: the token that every connection must give
// first when the station has one, and which listening addresses stay on this
// machine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zefr {

// The token file holds the token on its first line; it may be read by its
// owner alone.
struct ControlTokenRead {
  std::string token;    // without the line end and the blanks around it
  std::string problem;  // empty when the token was read; else the file and the reason
};

// Reads the token from `path` without blocking on a pipe or a device: a file
// that others may read or write (mode beyond 0600), that is not a regular
// file, that is longer than 4 KiB or whose first line is empty is refused.
ControlTokenRead ReadControlToken(const std::filesystem::path& path);

// Whether `given` is `token`, in a time that does not depend on where they
// differ.
bool TokensMatch(std::string_view given, std::string_view token);

// Whether the numeric address `host` is one of this machine's loopback
// addresses (127.0.0.0/8, ::1, ::ffff:127.x.y.z): a listener there is
// reachable from this machine only.
bool IsLoopbackAddress(std::string_view host);

}  // namespace zefr
