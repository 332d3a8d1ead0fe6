// Whether the terminal on standard input and output can carry the editor.
#pragma once

#include <optional>
#include <string>

namespace zefr {

// Nullopt when it can; else one line saying why not: no terminal, a
// terminal type without a description, or one that cannot place the cursor
// (TERM=dumb). Sends nothing to the terminal.
std::optional<std::string> TerminalProblem();

}  // namespace zefr
