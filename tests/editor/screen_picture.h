// Whole-screen pictures: a test writes the 80 x 25 screen it expects as a
// block of text, one line a row, and, where colours matter, a second block
// with a letter a cell whose legend names the foreground and background.
//
//   EXPECT_TRUE(ShowsPicture(screen, R"(
//   ...25 lines...
//   )"));
//
// In the text block the frame's code page 437 characters stand as their
// glyphs ("╔═╗"); a line may end early, the rest of its row is blank. In the
// colour block a space is a cell whose colours are not checked, so a line may
// end early too; every other letter must be in the legend.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "memory_screen.h"
#include "pty_terminal.h"

namespace zefr {

struct ColorLetter {
  char letter;
  int foreground;  // PC text colours; -1 for a terminal's default
  int background;
};
using ColorLegend = std::vector<ColorLetter>;

// The screen as a picture: 25 lines of 80 glyphs, each ended by a line feed.
std::string PictureOf(const MemoryScreen& screen);
std::string PictureOf(const PtyTerminal& terminal);

::testing::AssertionResult ShowsPicture(const MemoryScreen& screen, std::string_view picture);
::testing::AssertionResult ShowsPicture(const PtyTerminal& terminal, std::string_view picture);

::testing::AssertionResult ShowsColors(const MemoryScreen& screen, std::string_view colors,
                                       const ColorLegend& legend);
::testing::AssertionResult ShowsColors(const PtyTerminal& terminal, std::string_view colors,
                                       const ColorLegend& legend);

}  // namespace zefr
