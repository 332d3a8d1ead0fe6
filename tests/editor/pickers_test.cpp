/*
 * Drives PickPTY and PickAF with scripted keys on an in-memory screen, then checks the value left
 * in the page and the cells on the screen. The helpers RunPickPTY and RunPickAF build a page
 * around a starting value, run the picker and hand back the field it works on. A script that ends
 * in Enter or Esc lets the picker return. A script without either ends in KeysExhausted, which the
 * helpers swallow so that a test can look at a picker that is still open.
 */
#include "views/pickers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_screen.h"
#include "screen_picture.h"
#include "views/keys.h"

namespace zefr {
namespace {

const KeyText kEnter(kKeyEnter);
const KeyText kEsc(kKeyEsc);
const KeyText kUp(kKeyUp);
const KeyText kDown(kKeyDown);
const KeyText kLeft(kKeyLeft);
const KeyText kRight(kKeyRight);

using Codes = std::array<unsigned char, 7>;

// Runs the PTY picker on a page whose PTY is `stored`; returns the stored PTY.
unsigned char RunPickPTY(MemoryScreen& screen, unsigned char stored) {
  StationPage page;
  page.PTY[0] = stored;
  try {
    // The picker changes the page only on Enter, so a script that runs out here leaves PTY[0] at
    // `stored`.
    PickPTY(screen, page);
  } catch (const KeysExhausted&) {
    // Still picking when the script ran out: the screen shows the open picker.
  }
  return page.PTY[0];
}

TEST(PickPTY, UpAndDownWrapAroundTheTable) {
  struct Case {
    unsigned char stored;
    std::vector<KeyText> keys;
    unsigned char picked;
  };
  // Up moves one letter on and Down one back, within 'A' to 'Q'. In the fourth case 'C' goes Down
  // to 'B', Left, Right and "x" do nothing, and the second Down gives 'A'.
  const std::vector<Case> cases = {
      {'Q', {kUp, kEnter}, 'A'},
      {'A', {kDown, kEnter}, 'Q'},
      {'A', {kUp, kUp, kEnter}, 'C'},
      {'C', {kDown, kLeft, kRight, "x", kDown, kEnter}, 'A'},
      {'A', {kEnter}, 'A'},
      // Outside the table: Up from 'Q' or above gives 'A', Down from 'A' or below gives 'Q'.
      {'Z', {kUp, kEnter}, 'A'},
      {'@', {kDown, kEnter}, 'Q'},
      {'@', {kUp, kEnter}, 'A'},
  };
  for (const Case& c : cases) {
    MemoryScreen screen = Scripted(c.keys);
    EXPECT_EQ(RunPickPTY(screen, c.stored), c.picked) << c.stored;
    // No key may be left over: a picker that returned before the final Enter would leave some in
    // the queue.
    EXPECT_EQ(screen.keys_left(), 0u);
  }
}

TEST(PickPTY, ShowsTheWorkingNameInEditColoursAndEscKeepsTheStoredType) {
  MemoryScreen screen = Scripted({kUp, kUp, kUp});
  // Three Ups take the working letter from 'A' to 'D', shown as "Info", while the page still holds
  // 'A'.
  EXPECT_EQ(RunPickPTY(screen, 'A'), 'A');
  EXPECT_TRUE(ShowsPicture(screen, R"(





                                      Info















               Use arrows to set PTY   Enter - OK   Esc - Cancel



)"));
  // The name field is eight cells wide whatever the name's length: "Info" fills four, and the four
  // blanks after it have the edit colours too.
  EXPECT_TRUE(ShowsColors(screen, R"(





                                      eeeeeeee















    pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp



)",
                          {{'e', 15, 6}, {'p', 0, 7}}));

  MemoryScreen cancelled = Scripted({kUp, kDown, kDown, kEsc});
  // The working letter goes M, N, M, L before Esc. The page keeps 'M', but the screen still shows
  // the name for 'L'.
  EXPECT_EQ(RunPickPTY(cancelled, 'M'), 'M');
  EXPECT_EQ(cancelled.Text(6, 39, 8), "Rock M  ");
}

TEST(PickPTY, ShowsUnknownForALetterOutsideTheTable) {
  MemoryScreen screen;
  screen.MoveCursor(6, 39);
  // The eight x's show that the picker overwrites the whole field, including the blank after
  // "unknown".
  screen.Write("xxxxxxxx");
  RunPickPTY(screen, 'Z');
  EXPECT_EQ(screen.Text(6, 39, 8), "unknown ");
}

// Runs the AF picker on `stored`; returns the page's codes afterwards.
Codes RunPickAF(MemoryScreen& screen, Codes stored) {
  StationPage page;
  page.AF = stored;
  try {
    PickAF(screen, page);
  } catch (const KeysExhausted&) {
    // Still picking when the script ran out.
  }
  return page.AF;
}

// A code counts tenths of a MHz above 87.5, so 1 is 87.6 and 204 is 107.9; 0 is an empty slot.
// Codes left out of a case's braces are zero.
TEST(PickAF, ArrowRules) {
  struct Case {
    const char* what;
    Codes stored;
    std::vector<KeyText> keys;
    Codes picked;
  };
  // The list ends at the first 0, and the selection can go one slot past it. Take {5, 1}: Right
  // selects slot 2, Down empties it, Left and Right come back to it, and the next Right stays
  // there because the list is now one long. Up then fills slot 2 again, giving {5, 1} and not {5,
  // 0, 1}.
  const std::vector<Case> cases = {
      {"empty list: Right does nothing, Up gives 87.6", {}, {kRight, kUp, kEnter}, {1}},
      {"empty list: Down gives 107.9", {}, {kDown, kEnter}, {204}},
      {"then Right reaches slot 2", {}, {kUp, kRight, kDown, kEnter}, {1, 204}},
      {"last filled slot: Up past 107.9 empties it",
       {10, 20, 204},
       {kRight, kRight, kUp, kEnter},
       {10, 20, 0}},
      {"inside the list: Up from 107.9 wraps to 87.6",
       {10, 204, 30},
       {kRight, kUp, kEnter},
       {10, 1, 30}},
      {"inside the list: Down from 87.6 wraps to 107.9",
       {10, 1, 30},
       {kRight, kDown, kEnter},
       {10, 204, 30}},
      {"last filled slot: Down from 87.6 empties it",
       {10, 20, 1},
       {kRight, kRight, kDown, kEnter},
       {10, 20, 0}},
      {"slot after the list: Up gives 87.6",
       {10, 20, 30},
       {kRight, kRight, kRight, kUp, kEnter},
       {10, 20, 30, 1}},
      {"slot after the list: Down gives 107.9",
       {10, 20, 30},
       {kRight, kRight, kRight, kDown, kEnter},
       {10, 20, 30, 204}},
      {"Right stops at the first empty slot",
       {10, 20},
       {kRight, kRight, kRight, kRight, kUp, kEnter},
       {10, 20, 1}},
      {"Right stops at slot 7",
       {1, 2, 3, 4, 5, 6, 7},
       {kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight, kUp, kEnter},
       {1, 2, 3, 4, 5, 6, 8}},
      {"Left stops at slot 1", {1, 2, 3}, {kRight, kLeft, kLeft, kLeft, kUp, kEnter}, {2, 2, 3}},
      {"emptying the last slot shortens the list for Right",
       {5, 1},
       {kRight, kDown, kLeft, kRight, kRight, kUp, kEnter},
       {5, 1}},
      {"n before the key: slot 1 of one, Up from 204 empties", {204}, {kUp, kEnter}, {0}},
      {"filling the slot after the list lets Right go on",
       {5},
       {kRight, kUp, kRight, kUp, kEnter},
       {5, 1, 1}},
      {"a gap stops the count and the selection",
       {5, 0, 7, 9},
       {kRight, kRight, kUp, kEnter},
       {5, 1, 7, 9}},
      {"other keys change nothing", {5}, {"a", kEnter}, {5}},
      {"Enter stores empty slots too", {5, 6}, {kRight, kDown, kLeft, kEnter}, {5, 5}},
      {"Esc keeps the stored list", {5, 6, 7}, {kUp, kRight, kDown, kRight, kUp, kEsc}, {5, 6, 7}},
  };
  for (const Case& c : cases) {
    MemoryScreen screen = Scripted(c.keys);
    EXPECT_EQ(RunPickAF(screen, c.stored), c.picked) << c.what;
    EXPECT_EQ(screen.keys_left(), 0u) << c.what;
  }
}

TEST(PickAF, HighlightsOnlyTheSelectedSlot) {
  // The second Right reaches slot 3, the empty one after the list, and Left comes back to slot 2.
  MemoryScreen screen = Scripted({kRight, kRight, kLeft});
  RunPickAF(screen, {1, 204});
  // Slot 2 selected, in the edit colours; the gaps between the slots are plain.
  EXPECT_TRUE(ShowsPicture(screen, R"(

















        87.6 107.9



               Use arrows to set AF   Enter - OK   Esc - Cancel



)"));
  // The gaps carry a letter of their own because a space in this block would leave them unchecked.
  // Empty slots are coloured like filled ones, so all seven show.
  EXPECT_TRUE(ShowsColors(screen, R"(

















       vvvvv.eeeee.vvvvv.vvvvv.vvvvv.vvvvv.vvvvv.



    pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp



)",
                          {{'v', 15, 1}, {'e', 15, 6}, {'.', 7, 0}, {'p', 0, 7}}));
}

}  // namespace
}  // namespace zefr
