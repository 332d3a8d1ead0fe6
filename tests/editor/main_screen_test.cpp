#include "views/main_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "default_page_picture.h"
#include "default_pages.h"
#include "memory_screen.h"
#include "pages/store.h"
#include "screen_picture.h"
#include "views/layout.h"

namespace zefr {
namespace {

TEST(MainScreen, FrameLabelsValuesAndHelpOfTheDefaultPages) {
  MemoryScreen screen;
  DrawMainScreen(screen, DefaultPages());
  // The clock is the idle pass's; written here where it stands, the view is
  // the one the editor starts with.
  SetColors(screen, kPlainColors);
  screen.MoveCursor(kClock.row, kClock.column);
  screen.Write("10:00:00");
  EXPECT_TRUE(ShowsPicture(screen, kDefaultPagePicture));
  EXPECT_TRUE(ShowsColors(screen, kDefaultPageColors, kMainScreenLegend));
}

TEST(MainScreen, FrameColourFollowsThePage) {
  for (int page = 1; page <= 9; ++page) {
    PageSet pages = DefaultPages();
    pages.current = page;
    MemoryScreen screen;
    DrawMainScreen(screen, pages);
    // The frame colour is the page number plus one, 2 for page 1 up to 10 for page 9; two cells
    // far apart stand for the whole frame.
    EXPECT_EQ(screen.At(2, 4).foreground, page + 1) << page;
    EXPECT_EQ(screen.At(23, 75).foreground, page + 1) << page;
    EXPECT_EQ(screen.At(18, 60).ch, '0' + page);
  }
}

TEST(MainScreen, ClockTimeNoteWhileCtIs1) {
  PageSet pages = DefaultPages();
  pages.Current().CT.Assign("1");
  MemoryScreen screen;
  DrawMainScreen(screen, pages);
  // The note has 59 characters and is padded with 7 blanks to the 66 cells from column 8 to 73.
  EXPECT_EQ(screen.Text(20, 8, 66), std::string(kCtNote) + std::string(66 - 59, ' '));
  EXPECT_EQ(screen.At(20, 8).foreground, 14);
  EXPECT_EQ(screen.At(20, 8).background, 0);
  pages.current = 2;  // CT 0 there: the note goes
  DrawMainScreen(screen, pages);
  EXPECT_EQ(screen.Text(20, 5, 70), std::string(70, ' '));
  EXPECT_EQ(screen.At(20, 8).foreground, 7);
}

TEST(MainScreen, AMarkSaysWhichPageIsOnAirWhenItIsNotTheOneShown) {
  PageSet pages = DefaultPages();
  pages.Page(2).CT.Assign("1");
  pages.current = 2;
  MemoryScreen screen;
  DrawMainScreen(screen, pages, 5);
  EXPECT_EQ(screen.Text(18, 60, 12), "2  on air: 5");
  EXPECT_EQ(screen.At(18, 63).foreground, 0);
  EXPECT_EQ(screen.At(18, 63).background, 2);
  EXPECT_EQ(screen.Text(20, 8, 66), std::string(66, ' '))
      << "the clock time is the page on air's, not this one's";
  for (const int on_air : {2, 0}) {  // the page shown is on air; no control interface
    DrawMainScreen(screen, pages, on_air);
    EXPECT_EQ(screen.Text(18, 60, 12), "2           ") << on_air;
    EXPECT_EQ(screen.At(18, 63).background, 0) << on_air;
    EXPECT_EQ(screen.Text(20, 8, 4), "CT 1") << on_air;
  }
}

// The longest lines the editor shows keep their start and their end, where
// the reason and "pages not saved" stand.
TEST(MainScreen, ANoticeTooLongForTheRowKeepsItsEnd) {
  const std::string reason(1024, 'r');  // the longest line the loader's last words give
  const struct {
    std::string line;
    std::string shown;
  } cases[] = {
      {"Not uploaded: cannot write vornik.dat (write: No space left on device); pages not saved",
       "Not uploaded: cannot wri...t (write: No space left on device); pages not saved"},
      {"Upload failed: " + reason + "; pages not saved",
       "Upload failed: rrrrrrrrr..." + std::string(34, 'r') + "; pages not saved"},
      {"Uploaded, but the pages could not be saved in zefr.dat: zefr.dat.new.1234: write: File "
       "too large",
       "Uploaded, but the pages ... zefr.dat: zefr.dat.new.1234: write: File too large"},
  };
  for (const auto& c : cases) {
    MemoryScreen screen;
    ShowNotice(screen, c.line);
    EXPECT_EQ(screen.Row(24), ' ' + c.shown + std::string(79 - c.shown.size(), ' ')) << c.line;
    EXPECT_EQ(c.shown.size(), 78u);
  }
  EXPECT_EQ(FittedLine("short", 78), "short");
}

TEST(MainScreen, NoticeBelowTheFrame) {
  MemoryScreen screen;
  DrawMainScreen(screen, DefaultPages());
  ShowNotice(screen, "Upload failed: no port");
  EXPECT_EQ(screen.Row(24), " Upload failed: no port" + std::string(57, ' '));
  for (int column : {1, 2, 80}) {
    EXPECT_EQ(screen.At(24, column).foreground, 15);
    EXPECT_EQ(screen.At(24, column).background, 4);
  }
  ShowNotice(screen, std::string(100, 'x'));  // shortened in the middle to the row
  EXPECT_EQ(screen.Row(24), ' ' + std::string(24, 'x') + "..." + std::string(51, 'x') + ' ');
  ShowNotice(screen, "");
  EXPECT_EQ(screen.Row(24), std::string(80, ' '));
  EXPECT_EQ(screen.At(24, 1).background, 0);
}

TEST(MainScreen, AfSlotText) {
  struct Case {
    int code;
    const char* text;
  };
  // A code stands for 87.5 MHz plus a tenth for each step: 125 gives 87.5 + 12.5 = 100.0. Code 0
  // is an empty slot, five blanks wide like the rest.
  for (Case c : {Case{0, "     "}, Case{1, " 87.6"}, Case{2, " 87.7"}, Case{124, " 99.9"},
                 Case{125, "100.0"}, Case{204, "107.9"}, Case{205, "108.0"}, Case{255, "113.0"}}) {
    EXPECT_EQ(AfSlotText(static_cast<unsigned char>(c.code)), c.text) << c.code;
  }
}

TEST(MainScreen, AfSlotsAtTheirColumns) {
  PageSet pages = DefaultPages();
  pages.Current().AF = {1, 204, 0, 0, 0, 0, 0};
  MemoryScreen screen;
  DrawMainScreen(screen, pages);
  // Seven slots of 5 cells and six gaps make 41: the two filled ones take 11, which leaves 30
  // blanks.
  EXPECT_EQ(screen.Text(18, 8, 41), " 87.6 107.9" + std::string(30, ' '));
  pages.Current().AF = {1, 2, 3, 4, 5, 6, 7};
  DrawMainScreen(screen, pages);
  EXPECT_EQ(screen.Text(18, 8, 41), " 87.6  87.7  87.8  87.9  88.0  88.1  88.2");
  for (int column : {13, 19, 25, 31, 37, 43}) {  // the gaps keep the background
    EXPECT_EQ(screen.At(18, column).background, 0) << column;
  }
}

TEST(MainScreen, OutOfRangeValuesAreShownAsStored) {
  PageSet pages = DefaultPages();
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
  // '@' and 'R' lie just outside the letters 'A' to 'Q'.
  EXPECT_EQ(PtyNameText('@'), "unknown ");
  EXPECT_EQ(PtyNameText('R'), "unknown ");
  EXPECT_EQ(PtyNameText('Q'), "ALERT   ");
}

TEST(MainScreen, DrawsOverThePreviousView) {
  MemoryScreen screen;
  PageSet pages = DefaultPages();
  pages.Current().PS0.Assign("LONGNAME");
  DrawMainScreen(screen, pages);
  // The shorter name must blank out the seven cells that the longer one filled beyond it.
  pages.Current().PS0.Assign("A");
  DrawMainScreen(screen, pages);
  EXPECT_EQ(screen.Text(10, 8, 8), "A       ");
}

}  // namespace
}  // namespace zefr
