/*
 * Checks in turn for a terminal, a description of its type and a way to place the cursor; the
 * first that is lacking gives the message.
 */
#include "screen/terminal_type.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

namespace zefr {

std::optional<std::string> TerminalProblem() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    return "the station editor needs a terminal for its input and output";
  }
  const char* term = std::getenv("TERM");
  const std::string type = term != nullptr ? term : "";
  // The description alone, read without a screen session: nothing goes out.
  int found = 0;
  // Given somewhere to put its error, setupterm returns on failure instead of ending the program.
  if (setupterm(nullptr, STDOUT_FILENO, &found) != OK) {
    return "the terminal type \"" + type +
           "\" (TERM) has no description the station editor can use";
  }
  const char* move = tigetstr("cup");
  const bool addressable = move != nullptr && move != reinterpret_cast<char*>(-1);
  // The capability string belongs to the description freed here, so it is judged before.
  del_curterm(cur_term);
  if (!addressable) {
    return "the terminal type \"" + type +
           "\" (TERM) cannot place the cursor; the station editor needs a full-screen terminal";
  }
  return std::nullopt;
}

}  // namespace zefr
