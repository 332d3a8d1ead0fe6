// Files replaced as a whole, never half written: the new bytes go into a temporary beside the
// file, which is flushed to the disk and renamed over it, and the folder is flushed so that the
// rename survives a power cut. A failed or killed write leaves the old file as it was.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/file_descriptor.h"
#include "common/file_error.h"

namespace station {

// The temporary of the process `pid` for `path`: "<path>.<pid>.tmp", beside it.
std::string TemporaryName(const std::string& path, long pid);

// Whether `path` may be replaced: nothing there, or a regular file that this user may write. A
// file without any write permission is write-protected even for root, like a read-only file on
// the PC. A link, named pipe, device or directory there is refused (step "create"), never
// written through.
FileError CheckReplaceable(const std::string& path);

// Replaces `path` (or creates it) with `bytes`, after CheckReplaceable. The new file gets the old
// one's permission bits, else `new_file_mode`, in either case narrowed by the creation mask and
// never set-id nor writable by all. Every write, the flush and the close are checked; on any
// failure the temporary is removed and `path` is left as it was. The step of a failure is
// "create", "write", "close" or "rename"; a failure of the temporary names it in `path`.
FileError ReplaceWholeFile(const std::string& path, std::string_view bytes,
                           mode_t new_file_mode = 0666);

// The same, and on success `written` holds a read-only descriptor (close-on-exec) of the file it
// wrote, opened before the rename and checked to be that very file: what a folder member puts
// under `path` afterwards is not what this descriptor reads.
FileError ReplaceWholeFile(const std::string& path, std::string_view bytes, mode_t new_file_mode,
                           FileDescriptor& written);

// Removes the temporaries for `path` that processes which no longer run have left (a write
// killed halfway), under every name that this and earlier versions of the programs gave them:
// "<path>.<pid>.tmp", "<path>.<pid>.new", "<path>.new.<pid>" and the shared "<path>.new".
// Directories are left alone. Run at the start, before this process writes `path`.
void SweepStaleTemporaries(const std::string& path);

}  // namespace station
