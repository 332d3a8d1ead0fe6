/*
 * Blanks the whole bar before writing, so a shorter prompt leaves nothing of a longer one.
 */
#include "views/prompt_line.h"

#include <string>

#include "views/layout.h"

namespace zefr {

int PromptColumn(int length) {
  int half = length / 2;
  // Length 25 (12.5) gives 12 and column 28; length 27 (13.5) gives 14 and column 26.
  if (length % 2 != 0 && half % 2 != 0) ++half;  // x.5 goes to the even neighbour
  return kPromptCentre - half;
}

void ShowPromptLine(Screen& screen, std::string_view text) {
  SetColors(screen, kPromptColors);
  screen.MoveCursor(kPromptBar.row, kPromptBar.column);
  screen.Write(std::string(kPromptBar.width, ' '));
  screen.MoveCursor(kPromptBar.row, PromptColumn(static_cast<int>(text.size())));
  screen.Write(text);
}

}  // namespace zefr
