/*
 * Blanks columns 5 to 74 of the prompt row, then writes the text centred.
 */
#include "prompt_line.h"

#include <string>

namespace zefr {

int PromptColumn(int length) {
  int half = length / 2;
  // Length 7 starts at column 36, length 5 at 38.
  if (length % 2 != 0 && half % 2 != 0) ++half;  // x.5 goes to the even neighbour
  return 40 - half;
}

void ShowPromptLine(Screen& screen, std::string_view text) {
  screen.SetColor(0, 7);
  screen.MoveCursor(kPromptRow, 5);
  screen.Write(std::string(70, ' '));
  screen.MoveCursor(kPromptRow, PromptColumn(static_cast<int>(text.size())));
  screen.Write(text);
}

}  // namespace zefr
