// The editor's main view of the current page.
#pragma once

#include <string>

#include "pages.h"
#include "screen/screen.h"

namespace zefr {

inline constexpr int kTimeRow = 9;
inline constexpr int kTimeColumn = 60;

// Frame, labels, values and help line, each at its fixed place; draws over the
// previous view without clearing the screen.
void DrawMainScreen(Screen& screen, const PageSet& pages);

// An AF slot as the screen shows it: "###.#" for code c, the frequency
// (875 + c) / 10 MHz with leading blanks (1 is " 87.6"); five spaces for 0.
std::string AfSlotText(unsigned char code);

// The 8-character name shown for a page's PTY; for a key the PTY table lacks
// (possible only from an altered store file) the text "unknown ".
std::string_view PtyNameText(unsigned char key);

// Colour of the frame on `page`: green on page 1, cyan on page 2, ... light
// green on page 9.
inline int FrameColor(int page) { return page + 1; }

}  // namespace zefr
