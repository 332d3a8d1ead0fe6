/*
 * Runs small shell scripts in a real pseudo-terminal and checks what the emulator then shows, what
 * the script reads from the keyboard, and its exit status.
 */
#include "pty_terminal.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace zefr {
namespace {

TEST(PtyTerminal, ShowsCellsAndColoursOfAProgram) {
  ScratchDir dir;
  PtyTerminal terminal({"/bin/sh", "-c", R"(printf '\033[31;44mR\033[1;32mG\033[0m\n%s' "$PWD")"},
                       dir.path());
  // WaitExit drains the output first, so the cells below are read after everything printed has
  // reached the emulator.
  ASSERT_EQ(terminal.WaitExit(), 0);
  EXPECT_EQ(terminal.Text(1, 1, 2), "RG");
  EXPECT_EQ(terminal.Cell(1, 1).PcForeground(), 4);   // ANSI red is PC colour 4
  EXPECT_EQ(terminal.Cell(1, 1).PcBackground(), 1);   // ANSI blue is PC colour 1
  EXPECT_EQ(terminal.Cell(1, 2).PcForeground(), 10);  // bold green counts as light green
  EXPECT_EQ(terminal.Cell(1, 3).foreground, -1);
  EXPECT_EQ(terminal.Text(2, 1, static_cast<int>(dir.path().string().size())), dir.path().string());
}

TEST(PtyTerminal, PassesKeysAndReportsTheExitStatus) {
  ScratchDir dir;
  PtyTerminal terminal({"/bin/sh", "-c", "read line; echo \"got $line\"; exit 3"}, dir.path());
  terminal.Send("abc\r");
  // The terminal's echo of the typed text takes row 1, so the script's answer is awaited on row 2.
  EXPECT_TRUE(terminal.WaitUntil([&] { return terminal.Row(2).starts_with("got abc"); }));
  EXPECT_EQ(terminal.WaitExit(), 3);
}

}  // namespace
}  // namespace zefr
