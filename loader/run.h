// One run of the loader, from the banner to the exit status.
#pragma once

#include <cstdio>
#include <span>

#include "groups.h"

namespace vornik {

// Runs the loader on the command-line arguments that follow the program name:
// "vornik (file1) [(file2)]". Console messages go to `out`, failures to `err`.
// Returns the exit status: 1 when a file could not be read or the dump not written, else 0.
int run(std::span<const char* const> args, const Clock& clock, std::FILE* out, std::FILE* err);

}  // namespace vornik
