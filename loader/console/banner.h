// The banner that opens every run of the loader.
#pragma once

#include <cstdio>

namespace vornik {

// Prints a line end, then the two banner lines, each followed by a line end.
void copyright(std::FILE* out);

}  // namespace vornik
