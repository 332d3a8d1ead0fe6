// Why a file could not be used, as every program reports it.
#pragma once

#include <string>
#include <utility>

namespace station {

// The step that failed ("open", "read", "create", "write", "close", "rename") and the system's
// reason (an errno value), or in `detail` a reason of the programs' own. A reason of 0 without a
// detail means nothing failed. `path`, where it is set, is the file the failure concerns when
// that is not the one named (the temporary of a replace).
struct FileError {
  FileError() = default;
  FileError(std::string failed_step, int errno_value, std::string own_reason = "",
            std::string concerned = "")
      : step(std::move(failed_step)),
        reason(errno_value),
        detail(std::move(own_reason)),
        path(std::move(concerned)) {}

  std::string step;
  int reason = 0;
  std::string detail;
  std::string path;

  explicit operator bool() const { return reason != 0 || !detail.empty(); }
  // The reason in words: the detail, else the system's text for the errno value.
  std::string why() const;
};

}  // namespace station
