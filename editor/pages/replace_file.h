// A file of the editor's replaced as a whole, never half written: the new
// bytes go into a temporary file beside it, which is flushed to the disk and
// then renamed over it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace zefr {

// A file step that failed: its name ("create", "mode", "write", "close",
// "rename") and the system's reason (an errno value). A reason of 0 means
// nothing failed.
struct FileStepError {
  std::string step;
  int reason = 0;
  explicit operator bool() const { return reason != 0; }
};

// The folder that holds `file`: "." for a bare name.
std::string FolderOf(const std::string& file);

// Writes `bytes` into `temporary` and renames it over `file`, then flushes
// the folder. The temporary is created exclusively and never through a link;
// one that an earlier process left under that name goes first, unless it is a
// directory. It gets `mode`, narrowed by the creation mask unless
// `exact_mode`. On any failure the temporary is removed and `file` is left as
// it was.
FileStepError ReplaceFile(const std::string& file, const std::string& temporary,
                          std::string_view bytes, mode_t mode, bool exact_mode = false);

}  // namespace zefr
