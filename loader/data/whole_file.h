// Files that the loader replaces as a whole (the dump and the simulated
// encoder's memory): written beside under a name of this process's own,
// flushed to the disk, then renamed over the old one, so that a failed or
// killed write leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

#include "data/text_file.h"

namespace vornik {

// The temporary for `path` of the process `pid`: "<path>.<pid>.tmp".
std::string temporary_name(const std::string& path, long pid);

// Removes the temporaries for `path` that processes which no longer run have
// left behind (a run killed while it wrote). A run does this once, at its start,
// for each file it may replace: also when it ends before it writes.
void remove_stale_temporaries(const std::string& path);

// Replaces the regular file `path` (or creates it) with `bytes`. A symbolic
// link, named pipe, directory or other non-regular file of that name is
// refused, never written through; on any failure the old file stays. The new
// file keeps the old one's permissions.
FileError replace_file(const std::string& path, std::string_view bytes);

}  // namespace vornik
