// The editor's main view of the current page.
#pragma once

#include <string>

#include "pages/pages.h"
#include "screen/screen.h"

namespace zefr {

inline constexpr char kCtNote[] = "CT 1: this page goes on air with the clock time each minute";

// Frame, labels, values and help line, each at its fixed place; draws over the
// previous view without clearing the screen. While the current page's CT is 1,
// a row inside the frame says that the page goes on air with the clock time each minute.
// With `on_air_page` (1 to 9) other than the current page, a mark beside the
// page number says which page is on air; 0 for none (no control interface).
void DrawMainScreen(Screen& screen, const PageSet& pages, int on_air_page = 0);

// One line below the frame, white on red, that tells the operator what went
// wrong, or black on green what went well (`failed` false); an empty text
// blanks the row again. A text too long for the row is shortened in the
// middle (FittedLine), so that its end, where the reason and "pages not
// saved" stand, always shows.
void ShowNotice(Screen& screen, std::string_view text, bool failed = true);

// `text` in at most `width` characters: as it is when it fits, else its
// start, "...", and as much of its end as the width leaves.
std::string FittedLine(std::string_view text, std::size_t width);

// An AF slot as the screen shows it: "###.#" for code c, the frequency
// (875 + c) / 10 MHz with leading blanks (1 is " 87.6"); five spaces for 0.
std::string AfSlotText(unsigned char code);

// The 8-character name shown for a page's PTY; for a key the PTY table lacks
// (possible only from an altered store file) the text "unknown ".
std::string_view PtyNameText(unsigned char key);

}  // namespace zefr
