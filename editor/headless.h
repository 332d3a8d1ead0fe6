// The editor without a terminal, for unattended stations, and the pages as
// text in and out of the store file.
#pragma once

#include "options.h"

namespace zefr {

// --headless: takes the one-editor lock, loads the pages (with the start-up
// recovery), serves the control interface and keeps the clock-time cycle of
// the current page, logging each command and upload on standard error, until
// SIGTERM, SIGHUP or SIGINT; then saves. Returns the exit status: 128 + the
// signal once saved, 1 when the editor could not start or the save failed.
int RunHeadless(const EditorOptions& options);

// --export: the pages of zefr.dat as text on standard output. --import FILE:
// the pages of the text in FILE, checked, saved in zefr.dat. Both under the
// one-editor lock. Return the exit status.
int RunExport();
int RunImport(const std::string& file);

}  // namespace zefr
