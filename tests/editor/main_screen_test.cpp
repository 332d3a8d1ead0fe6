#include "main_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_screen.h"
#include "screen_text.h"
#include "store.h"

namespace zefr {
namespace {

PageSet Defaults() {
  PageSet pages;
  SetDefaultPages(pages);
  return pages;
}

std::string Frame(const char* left, const char* fill, const char* right) {
  std::string line = left;
  for (int i = 0; i < 70; ++i) line += fill;
  return "   " + line + right + "     ";
}

TEST(MainScreen, FrameOfPageOne) {
  MemoryScreen screen;
  DrawMainScreen(screen, Defaults());
  //         1234567890123456789012345678
  std::string top = "   ╔═════════ ZEFR 1.0 EU ";
  for (int i = 0; i < 48; ++i) top += "═";
  EXPECT_EQ(Pictured(screen, 2), top + "╗     ");
  EXPECT_EQ(Pictured(screen, 3), Frame("║", " ", "║"));
  EXPECT_EQ(Pictured(screen, 23), Frame("╚", "═", "╝"));
  EXPECT_EQ(screen.Text(2, 15, 11), "ZEFR 1.0 EU");
  for (int row = 3; row <= 22; ++row) {
    EXPECT_EQ(screen.At(row, 4).ch, 186) << row;
    EXPECT_EQ(screen.At(row, 75).ch, 186) << row;
  }
  for (int row : {2, 23}) {
    for (int column = 4; column <= 75; ++column) {
      EXPECT_EQ(screen.At(row, column).foreground, 2) << row << "," << column;
      EXPECT_EQ(screen.At(row, column).background, 0) << row << "," << column;
    }
  }
  EXPECT_EQ(screen.At(12, 75).foreground, 2);
  EXPECT_EQ(screen.Row(1), std::string(80, ' '));
  EXPECT_EQ(screen.Row(24), std::string(80, ' '));
}

TEST(MainScreen, FrameColourFollowsThePage) {
  for (int page = 1; page <= 9; ++page) {
    PageSet pages = Defaults();
    pages.current = page;
    MemoryScreen screen;
    DrawMainScreen(screen, pages);
    EXPECT_EQ(screen.At(2, 4).foreground, page + 1) << page;
    EXPECT_EQ(screen.At(23, 75).foreground, page + 1) << page;
    EXPECT_EQ(screen.At(18, 60).ch, '0' + page);
  }
}

TEST(MainScreen, LabelsValuesAndHelpOfDefaults) {
  MemoryScreen screen;
  DrawMainScreen(screen, Defaults());
  const std::string help = "Esc - Save & Quit   Ctrl+Enter - Save & Upload";
  struct Expected {
    int row;
    std::string text;
  };
  const Expected rows[] = {
      {5, RowWith({{8, "F1 - PI   F2 - DI   F3 - M/S   F4 - PTY   F5 - TP   F6 - TA"}})},
      {6,
       RowWith(
           {{8, "FFFF"}, {18, "Mono  "}, {28, "Music "}, {39, "none    "}, {50, "1"}, {60, "0"}})},
      {9, RowWith({{8, "F7 - PS @TA0   F8 - PS @TA1               F11 - CT"}})},
      {10, RowWith({{8, "FM RADIO"}, {23, "Traffic "}, {50, "0"}})},
      {13, RowWith({{8, "F9 - RT"}})},
      {14, RowWith({{8, std::string(kCreditLine) + std::string(64 - kCreditLine.size(), ' ')}})},
      {17, RowWith({{8, "F10 - AF"}, {60, "PU/PD - Page"}})},
      {18, RowWith({{8, std::string(41, ' ')}, {60, "1"}})},
      {22, RowWith({{17, help}})},
  };
  for (const Expected& e : rows) {
    std::string shown = screen.Row(e.row);
    shown[3] = shown[74] = ' ';  // the frame's sides
    EXPECT_EQ(shown, e.text) << "row " << e.row;
  }
  struct Colored {
    int row, column, width, foreground, background;
  };
  const Colored colors[] = {
      {5, 8, 59, 7, 0},   {9, 8, 50, 7, 0},   {13, 8, 7, 7, 0},   {17, 8, 8, 7, 0},
      {17, 60, 12, 7, 0}, {6, 8, 4, 15, 1},   {6, 18, 6, 15, 1},  {6, 28, 6, 15, 1},
      {6, 39, 8, 15, 1},  {6, 50, 1, 15, 1},  {6, 60, 1, 15, 1},  {10, 8, 8, 15, 1},
      {10, 23, 8, 15, 1}, {10, 50, 1, 15, 1}, {14, 8, 64, 15, 1}, {18, 8, 5, 15, 1},
      {18, 44, 5, 15, 1}, {18, 60, 1, 14, 1}, {22, 5, 70, 0, 7},  {6, 12, 6, 7, 0},
  };
  for (const Colored& c : colors) {
    for (int column = c.column; column < c.column + c.width; ++column) {
      EXPECT_EQ(screen.At(c.row, column).foreground, c.foreground) << c.row << "," << column;
      EXPECT_EQ(screen.At(c.row, column).background, c.background) << c.row << "," << column;
    }
  }
}

TEST(MainScreen, ClockTimeNoteWhileCtIs1) {
  PageSet pages = Defaults();
  pages.Current().CT.Assign("1");
  MemoryScreen screen;
  DrawMainScreen(screen, pages);
  EXPECT_EQ(screen.Text(20, 8, 66), std::string(kCtNote) + std::string(66 - 59, ' '));
  EXPECT_EQ(screen.At(20, 8).foreground, 14);
  EXPECT_EQ(screen.At(20, 8).background, 0);
  pages.current = 2;  // CT 0 there: the note goes
  DrawMainScreen(screen, pages);
  EXPECT_EQ(screen.Text(20, 5, 70), std::string(70, ' '));
  EXPECT_EQ(screen.At(20, 8).foreground, 7);
}

TEST(MainScreen, NoticeBelowTheFrame) {
  MemoryScreen screen;
  DrawMainScreen(screen, Defaults());
  ShowNotice(screen, "Upload failed: no port");
  EXPECT_EQ(screen.Row(24), " Upload failed: no port" + std::string(57, ' '));
  for (int column : {1, 2, 80}) {
    EXPECT_EQ(screen.At(24, column).foreground, 15);
    EXPECT_EQ(screen.At(24, column).background, 4);
  }
  ShowNotice(screen, std::string(100, 'x'));  // cut to the row
  EXPECT_EQ(screen.Row(24), ' ' + std::string(78, 'x') + ' ');
  ShowNotice(screen, "");
  EXPECT_EQ(screen.Row(24), std::string(80, ' '));
  EXPECT_EQ(screen.At(24, 1).background, 0);
}

TEST(MainScreen, AfSlotText) {
  struct Case {
    int code;
    const char* text;
  };
  for (Case c : {Case{0, "     "}, Case{1, " 87.6"}, Case{2, " 87.7"}, Case{124, " 99.9"},
                 Case{125, "100.0"}, Case{204, "107.9"}, Case{205, "108.0"}, Case{255, "113.0"}}) {
    EXPECT_EQ(AfSlotText(static_cast<unsigned char>(c.code)), c.text) << c.code;
  }
}

TEST(MainScreen, AfSlotsAtTheirColumns) {
  PageSet pages = Defaults();
  pages.Current().AF = {1, 204, 0, 0, 0, 0, 0};
  MemoryScreen screen;
  DrawMainScreen(screen, pages);
  EXPECT_EQ(screen.Text(18, 8, 41), " 87.6 107.9" + std::string(30, ' '));
  pages.Current().AF = {1, 2, 3, 4, 5, 6, 7};
  DrawMainScreen(screen, pages);
  EXPECT_EQ(screen.Text(18, 8, 41), " 87.6  87.7  87.8  87.9  88.0  88.1  88.2");
  for (int column : {13, 19, 25, 31, 37, 43}) {  // the gaps keep the background
    EXPECT_EQ(screen.At(18, column).background, 0) << column;
  }
}

TEST(MainScreen, OutOfRangeValuesAreShownAsStored) {
  PageSet pages = Defaults();
  StationPage& page = pages.Current();
  page.PTY.Assign("Z");
  page.PI.Assign("g\x01\xFF ");
  page.DI.Assign("Quad  ");
  page.TP.Assign("7");
  page.AF = {0, 230, 0, 0, 0, 0, 0};
  MemoryScreen screen;
  DrawMainScreen(screen, pages);
  EXPECT_EQ(screen.Text(6, 39, 8), "unknown ");
  EXPECT_EQ(screen.Text(6, 8, 4), "g\x01\xFF ");
  EXPECT_EQ(screen.Text(6, 18, 6), "Quad  ");
  EXPECT_EQ(screen.Text(6, 50, 1), "7");
  EXPECT_EQ(screen.Text(18, 8, 11), "      110.5");
  EXPECT_EQ(PtyNameText('@'), "unknown ");
  EXPECT_EQ(PtyNameText('R'), "unknown ");
  EXPECT_EQ(PtyNameText('Q'), "ALERT   ");
}

TEST(MainScreen, DrawsOverThePreviousView) {
  MemoryScreen screen;
  PageSet pages = Defaults();
  pages.Current().PS0.Assign("LONGNAME");
  DrawMainScreen(screen, pages);
  pages.Current().PS0.Assign("A");
  DrawMainScreen(screen, pages);
  EXPECT_EQ(screen.Text(10, 8, 8), "A       ");
}

}  // namespace
}  // namespace zefr
