/*
 * Checks where the prompt text starts on its line, and which cells and colours drawing it changes.
 */
#include "views/prompt_line.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_screen.h"

namespace zefr {
namespace {

TEST(PromptLine, CentresWithHalvesToEven) {
  struct Case {
    int length;
    int column;
  };
  // The column is (80 - length) / 2 with halves going to the even number: 25 gives 27.5 and so 28,
  // while 27 gives 26.5 and so 26.
  for (Case c :
       {Case{25, 28}, Case{46, 17}, Case{48, 16}, Case{49, 16}, Case{27, 26}, Case{0, 40}}) {
    EXPECT_EQ(PromptColumn(c.length), c.column) << "length " << c.length;
  }
}

TEST(PromptLine, BlanksSeventyColumnsInBlackOnGrey) {
  MemoryScreen screen;
  screen.MoveCursor(22, 1);
  screen.Write(std::string(80, 'x'));
  ShowPromptLine(screen, "Enter - OK   Esc - Cancel");
  EXPECT_EQ(screen.Row(22), "xxxx" + std::string(23, ' ') + "Enter - OK   Esc - Cancel" +
                                std::string(22, ' ') + "xxxxxx");
  for (int column = 5; column <= 74; ++column) {
    EXPECT_EQ(screen.At(22, column).foreground, 0);
    EXPECT_EQ(screen.At(22, column).background, 7);
  }
  EXPECT_EQ(screen.At(22, 4).background, 0);
  // The black on grey stays set on the screen after the call.
  EXPECT_EQ(screen.foreground(), 0);
  EXPECT_EQ(screen.background(), 7);
}

}  // namespace
}  // namespace zefr
