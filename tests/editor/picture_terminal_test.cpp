// The built zefr in a real pseudo-terminal shows the same whole screen as
// the in-memory screen: the pictures of the editor's unit tests hold on a
// terminal too.
#include <gtest/gtest.h>

#include "default_page_picture.h"
#include "fake_clock.h"
#include "pty_terminal.h"
#include "scratch_dir.h"
#include "screen_picture.h"

namespace zefr {
namespace {

TEST(PictureTerminal, FirstViewOfTheDefaultPages) {
  ScratchDir dir;
  PtyOptions options;
  // A wall clock that stands at 10:00:00 (without the '@', libfaketime does
  // not let it run on).
  options.environment = FakeClockEnvironment("2026-12-22 10:00:00");
  PtyTerminal terminal({ZEFR_BINARY}, dir.path(), options);
  ASSERT_TRUE(terminal.WaitUntil([&] {
    return terminal.Text(9, 60, 8) == "10:00:00" && terminal.Text(23, 75, 1) == "╝";
  })) << PictureOf(terminal);
  EXPECT_TRUE(ShowsPicture(terminal, kDefaultPagePicture));
  EXPECT_TRUE(ShowsColors(terminal, kDefaultPageColors, kMainScreenLegend));
}

}  // namespace
}  // namespace zefr
