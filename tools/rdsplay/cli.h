// The command line of rdsplay.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rdsplay {

// The whole program on `args` (without the program name); the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace rdsplay
