// The command line of portcheck: "portcheck [--seconds S] [PORT]".
#pragma once

#include <cstdio>

namespace portcheck {

// Runs portcheck; its report goes to `out`, failures to `err`. Returns the
// exit status: 0 ports listed of which one can be opened, or ready pulses seen;
// 1 not so, or the port could not be used; 2 a command line it cannot take.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace portcheck
