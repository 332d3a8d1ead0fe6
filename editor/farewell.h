// The text the editor leaves on the normal terminal when it quits.
#pragma once

#include <ostream>
#include <string>

namespace zefr {

// The farewell text: 51 characters kept scrambled in the program.
std::string FarewellText();

// An empty line, then the farewell text character by character, then the end of the line.
void PrintFarewell(std::ostream& out);

}  // namespace zefr
