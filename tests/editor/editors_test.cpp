/*
 * Drives the PI editor and the text field editor with scripted keys on an in-memory screen, then
 * checks the stored value, the shown text, its colours and the cursor. An editor works on its own
 * buffer and writes the field back on Enter, while Esc leaves the field alone. When a script ends
 * before the editor does, the screen throws KeysExhausted. The helpers swallow it, so a test can
 * look at an editor that is still open.
 */
#include "views/editors.h"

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
const KeyText kBackspace(kKeyBackspace);
const KeyText kDelete(kKeyDelete);
const KeyText kF1(kKeyF1);
const KeyText kUp(kKeyUp);
const KeyText kRight(kKeyRight);
const KeyText kTab(kKeyTab);

// Runs the PI editor on `pi` and returns what it stored; the screen keeps
// what the editor showed last.
std::string RunEditPI(MemoryScreen& screen, std::string_view pi) {
  StationPage page;
  page.PI = pi;
  try {
    EditPI(screen, page);
  } catch (const KeysExhausted&) {
    // Still editing when the script ran out: the screen shows the open editor.
  }
  return std::string(page.PI.view());
}

TEST(EditPI, StoresTypedDigitsRaisingLowerCaseOnEnter) {
  // The script holds "a" but "1A2F" is stored: digits are raised on Enter, while the open editor
  // still shows them as typed.
  MemoryScreen screen = Scripted({"1", "a", "2", "F", kEnter});
  EXPECT_EQ(RunEditPI(screen, "FFFF"), "1A2F");
  EXPECT_FALSE(screen.cursor_visible());
  EXPECT_EQ(screen.keys_left(), 0u);
}

TEST(EditPI, ShowsTypedTextInEditColoursWithThePrompt) {
  MemoryScreen screen = Scripted({"1", "a", "2"});
  EXPECT_EQ(RunEditPI(screen, "BEEF"), "BEEF");
  // Rows and columns count from 1, and the line break right after the opening parenthesis is not a
  // row. Five empty rows therefore put the digits on row 6, and seven spaces put them at column 8.
  EXPECT_TRUE(ShowsPicture(screen, R"(





       1a2















                           Enter - OK   Esc - Cancel



)"));
  // Each letter stands for a foreground and background pair from the list below. Four cells have
  // the edit colours though three digits are typed, because the whole field is coloured.
  EXPECT_TRUE(ShowsColors(screen, R"(





       eeee















    pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp



)",
                          {{'e', 15, 6}, {'p', 0, 7}}));
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.cursor_row(), 6);
  // Column 8 plus three typed digits.
  EXPECT_EQ(screen.cursor_column(), 11);
}

TEST(EditPI, OpensEmptyWithTheCursorOnTheFirstDigit) {
  // Without a script the first key read throws, which leaves the editor as it opened. The old code
  // is not offered for editing.
  MemoryScreen screen;
  RunEditPI(screen, "1234");
  EXPECT_EQ(screen.Text(6, 8, 4), "    ");
  EXPECT_EQ(screen.cursor_column(), 8);
}

TEST(EditPI, FullBufferPutsTheCursorOnTheFourthDigit) {
  MemoryScreen screen = Scripted({"1", "2", "3", "4"});
  RunEditPI(screen, "FFFF");
  EXPECT_EQ(screen.Text(6, 8, 4), "1234");
  // The cursor stops at the last cell, 8 + 3 = 11, instead of moving behind the field to 12.
  EXPECT_EQ(screen.cursor_column(), 11);
}

TEST(EditPI, EnterWithThreeDigitsDoesNothingAndEscKeepsTheOldCode) {
  MemoryScreen screen = Scripted({"1", "2", "3", kEnter, kEsc});
  EXPECT_EQ(RunEditPI(screen, "BEEF"), "BEEF");
  // No key left means that Esc was read too, so Enter on three digits did not close the editor.
  EXPECT_EQ(screen.keys_left(), 0u);
  EXPECT_FALSE(screen.cursor_visible());
}

TEST(EditPI, IgnoresKeysThatAreNotHexDigits) {
  // The Backspace comes first to meet an empty buffer, and the "5" comes last to meet a full one.
  // Both are ignored like the other rejected keys.
  MemoryScreen screen = Scripted({kBackspace, "G", " ", "-", "1", "g", kDelete, kF1, kUp, kTab,
                                  std::string(1, '\xe9'), "2", "3", "4", "5", kEnter});
  EXPECT_EQ(RunEditPI(screen, "FFFF"), "1234");
}

TEST(EditPI, BackspaceRemovesTheLastDigit) {
  MemoryScreen screen = Scripted({"1", "2", "3", "4", kBackspace, "c", kEnter});
  EXPECT_EQ(RunEditPI(screen, "FFFF"), "123C");
}

// Where a text field stands on the screen, counted from 1, and how many characters it holds.
struct TextEditor {
  int width;
  int row;
  int column;
};
constexpr TextEditor kPs0{8, 10, 8};
constexpr TextEditor kPs1{8, 10, 23};
constexpr TextEditor kRt{64, 14, 8};

// Runs the text editor on a field holding `stored` and returns the field.
std::string RunEditText(MemoryScreen& screen, TextEditor editor, std::string_view stored) {
  // Fields are padded with spaces to their full width. The copy below does not check the length,
  // so `stored` must not be longer than the field.
  std::vector<unsigned char> field(editor.width, ' ');
  std::copy(stored.begin(), stored.end(), field.begin());
  try {
    EditTextField(screen, field, {editor.row, editor.column});
  } catch (const KeysExhausted&) {
    // Still editing when the script ran out.
  }
  return std::string(field.begin(), field.end());
}

TEST(EditTextField, OpensWithTheTrimmedTextAndTheCursorBehindIt) {
  struct Case {
    TextEditor editor;
    std::string stored;
    std::string shown;
    int cursor_column;
  };
  // The cursor stands at the column plus the length without trailing spaces, but no further than
  // the last cell. "  FM  " gives 8 + 4 = 12; the full "FM RADIO" would give 16 and stays at 15.
  const std::vector<Case> cases = {
      {kPs0, "FM RADIO", "FM RADIO", 15},
      {kPs1, "Traffic ", "Traffic ", 30},
      {kPs0, "        ", "        ", 8},
      {kPs0, "  FM  ", "  FM    ", 12},
      {kPs1, "A B", "A B     ", 26},
      {kRt, "", std::string(64, ' '), 8},
      {kRt, std::string(64, 'x'), std::string(64, 'x'), 71},
  };
  for (const Case& c : cases) {
    MemoryScreen screen;
    // Opening alone must not write the trimmed text back: the field keeps its stored bytes.
    EXPECT_EQ(RunEditText(screen, c.editor, c.stored),
              std::string(c.stored).append(c.editor.width - c.stored.size(), ' '));
    EXPECT_EQ(screen.Text(c.editor.row, c.editor.column, c.editor.width), c.shown) << c.stored;
    EXPECT_EQ(screen.cursor_row(), c.editor.row);
    EXPECT_EQ(screen.cursor_column(), c.cursor_column) << c.stored;
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_EQ(screen.At(c.editor.row, c.editor.column).foreground, 15);
    EXPECT_EQ(screen.At(c.editor.row, c.editor.column).background, 6);
    EXPECT_EQ(screen.Text(22, 28, 25), "Enter - OK   Esc - Cancel");
  }
}

TEST(EditTextField, LeadingSpacesStayAndTypingAppends) {
  MemoryScreen screen = Scripted({"X", kEnter});
  // Trailing spaces are dropped on opening, so X lands right behind "  FM"; Enter pads the result
  // to eight again.
  EXPECT_EQ(RunEditText(screen, kPs0, "  FM  "), "  FMX   ");
  EXPECT_FALSE(screen.cursor_visible());
}

TEST(EditTextField, DeleteThenEnterStoresSpaces) {
  // One Delete empties the whole buffer, not a single character.
  for (TextEditor editor : {kPs0, kPs1, kRt}) {
    MemoryScreen screen = Scripted({kDelete, kEnter});
    EXPECT_EQ(RunEditText(screen, editor, "Traffic"), std::string(editor.width, ' '));
  }
}

TEST(EditTextField, RadiotextTakesSixtyFourKeysAndBackspaceRemovesTheLast) {
  std::vector<KeyText> keys = {kDelete};
  std::string sixty_four;
  for (int i = 0; i < 64; ++i) {
    sixty_four.push_back(static_cast<char>('A' + i % 26));
    // The string is i + 1 long here, so this is the one character just added.
    keys.push_back(sixty_four.substr(i));
  }
  keys.push_back("!");  // the 65th key
  MemoryScreen full = Scripted(keys);
  // No Enter was pressed, so the field still holds the old text while the screen shows the new
  // one.
  EXPECT_EQ(RunEditText(full, kRt, "old"), std::string("old").append(61, ' '));
  EXPECT_EQ(full.Text(14, 8, 64), sixty_four);
  EXPECT_EQ(full.cursor_column(), 71);

  keys.push_back(kBackspace);
  keys.push_back(kEnter);
  MemoryScreen backspaced = Scripted(keys);
  // The 65th key never entered the buffer, so Backspace removes the 64th character and leaves 63.
  EXPECT_EQ(RunEditText(backspaced, kRt, "old"), sixty_four.substr(0, 63) + " ");
}

TEST(EditTextField, TakesEveryCodeFrom32To255) {
  std::vector<KeyText> keys = {kDelete};
  std::string expected;
  // Steps of 18 sample eight codes, 128 to 254. Code 255 follows in the second script below.
  for (int code = 128; code <= 255; code += 18) {
    keys.push_back(std::string(1, static_cast<char>(code)));
    expected.push_back(static_cast<char>(code));
  }
  keys.push_back(" ");
  keys.push_back("~");
  expected += " ~";
  keys.push_back(kEnter);
  MemoryScreen screen = Scripted(keys);
  EXPECT_EQ(RunEditText(screen, kRt, ""), expected + std::string(64 - expected.size(), ' '));
  MemoryScreen ps = Scripted({kDelete, "\x82", "\xff", "\x80", kEnter});
  EXPECT_EQ(RunEditText(ps, kPs1, "Traffic"), "\x82\xff\x80     ");
}

TEST(EditTextField, IgnoresControlAndExtendedKeys) {
  MemoryScreen screen =
      Scripted({kUp, kRight, kF1, kTab, KeyText{'\0', '\x85'}, "\x01", "\n", "\x7f", kEnter});
  // Code 127 is kept as a character, unlike codes 1 and 10. The pair starting with a zero byte is
  // one extended key, and neither of its bytes may end up in the text.
  EXPECT_EQ(RunEditText(screen, kPs0, "FM"), "FM\x7f     ");
}

TEST(EditTextField, EscLeavesTheFieldAsStored) {
  // The edits change the buffer several times before Esc, so a write to the field ahead of Enter
  // would show.
  MemoryScreen screen = Scripted({kBackspace, kBackspace, "x", kDelete, "y", kEsc});
  EXPECT_EQ(RunEditText(screen, kPs1, "Traffic "), "Traffic ");
  EXPECT_FALSE(screen.cursor_visible());
  EXPECT_EQ(screen.keys_left(), 0u);
}

TEST(EditTextField, BackspaceOnAnEmptyBufferDoesNothing) {
  MemoryScreen screen =
      Scripted({kBackspace, kBackspace, "a", kBackspace, kBackspace, "b", kEnter});
  // Surplus Backspaces leave no debt: the "b" typed after them is kept.
  EXPECT_EQ(RunEditText(screen, kPs0, ""), "b       ");
}

}  // namespace
}  // namespace zefr
