// The prompt line inside the bottom of the frame: the help of the main view,
// or of the editor or picker that is open.
#pragma once

#include <string_view>

#include "screen/screen.h"

namespace zefr {

// Column at which a prompt of `length` characters starts: 40 - length / 2,
// rounded to the nearest column with halves going to the even number.
int PromptColumn(int length);

// Row 22 in black on light grey: 70 blanks from column 5, then the text
// centred about column 40. The colour stays black on light grey.
void ShowPromptLine(Screen& screen, std::string_view text);

}  // namespace zefr
