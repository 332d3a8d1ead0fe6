/*
 * Feeds scripted keys to the command loop through an in-memory screen and then checks the drawn
 * cells, the page set and the files written. The fixtures build on one another: Loop holds the
 * screen, clock and context, Uploads adds a shell script as the loader and a clock driven by
 * progress, ControlledUploads adds a socket control with a client, and FailedSave adds a store
 * file that cannot be replaced. Keys are queued before the loop starts, and a run that is not
 * ended by Esc or a signal stops with KeysExhausted. State stays in the fixture between runs, so a
 * test can continue from where the last run ended.
 */
#include "command_loop.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "control/station_control.h"
#include "farewell.h"
#include "memory_screen.h"
#include "pages/store.h"
#include "run_editor.h"
#include "scratch_dir.h"
#include "station_programs.h"
#include "views/keys.h"

namespace zefr {
namespace {

using std::chrono::milliseconds;

// Gives the time of day as milliseconds since midnight: At(23, 59, 59, 600) is 86,399 seconds and
// 600 ms, so 86,399,600.
constexpr milliseconds At(int h, int m, int s, int ms = 0) {
  return milliseconds(((h * 60 + m) * 60 + s) * 1000 + ms);
}

// The command loop on the in-memory screen with a fixed clock.
class Loop : public ::testing::Test {
 protected:
  Loop() { SetDefaultPages(context_.pages); }
  // Runs the loop on `keys`; the loop ends on Esc or when the keys are used up.
  void Run(std::initializer_list<KeyText> keys) {
    for (const KeyText& key : keys) screen_.PushKey(key);
    // Running out of keys is a normal end for these tests. The exception is swallowed so that the
    // screen and pages can be checked as the last pass left them.
    try {
      RunCommandLoop(context_);
    } catch (const KeysExhausted&) {
    }
  }
  StationPage& Page(int p) { return context_.pages.Page(p); }

  ScratchDir dir_;
  MemoryScreen screen_;
  milliseconds now_ = At(23, 59, 59, 600);
  // The clock callback reads now_ through this at each call, so the context sees a later change of
  // now_ without being rebuilt.
  EditorContext context_{screen_, [this] { return now_; }};
};

TEST_F(Loop, ShowsTheTimeAtRow9Column60) {
  Run({});
  // The clock stands at 23:59:59.600, and the display shows the next full second rather than
  // cutting the fraction off. That second is midnight, so it must wrap to 00:00:00 and not read
  // 24:00:00.
  EXPECT_EQ(screen_.Text(9, 60, 8), "00:00:00");
  EXPECT_EQ(screen_.At(9, 60).foreground, 7);
  EXPECT_EQ(screen_.At(9, 67).background, 0);
  EXPECT_EQ(screen_.Text(2, 15, 11), "ZEFR 1.0 EU");
}

TEST_F(Loop, TogglesActOnTheCurrentPageOnly) {
  struct Case {
    std::string_view key;
    // Exactly one of wide and flag is set in a case, because the two kinds of field have different
    // types. The value lambda below picks the one that is not null.
    Field<6> StationPage::*wide;
    Field<1> StationPage::*flag;
    const char* first;   // after one press from the default
    const char* second;  // after two
    int row, column;
  };
  const Case cases[] = {
      {kKeyF2, &StationPage::DI, nullptr, "Stereo", "Mono  ", 6, 18},
      {kKeyF3, &StationPage::MS, nullptr, "Speech", "Music ", 6, 28},
      {kKeyF5, nullptr, &StationPage::TP, "0", "1", 6, 50},
      {kKeyF6, nullptr, &StationPage::TA, "1", "0", 6, 60},
      {kKeyF11, nullptr, &StationPage::CT, "1", "0", 10, 50},
  };
  for (const Case& c : cases) {
    // Starts each case from the defaults, so that first and second are counted from a known value
    // and not from what an earlier case toggled.
    SetDefaultPages(context_.pages);
    context_.pages.current = 4;
    auto value = [&](int p) {
      return std::string(c.wide ? (Page(p).*c.wide).view() : (Page(p).*c.flag).view());
    };
    const std::string before = value(4);
    Run({KeyText(c.key)});
    EXPECT_EQ(value(4), c.first) << c.first;
    EXPECT_EQ(screen_.Text(c.row, c.column, static_cast<int>(value(4).size())), c.first);
    // The default of a toggled field is the same on all nine pages, so page 4's value from before
    // the key serves as the expected value for the other eight.
    for (int p : {1, 2, 3, 5, 6, 7, 8, 9}) EXPECT_EQ(value(p), before) << c.first << " page " << p;
    Run({KeyText(c.key)});
    EXPECT_EQ(value(4), c.second) << c.first;
  }
}

TEST_F(Loop, AnyOtherValueBecomesTheFirstOfTheTwo) {
  // The match is exact, including case: "stereo" is not "Stereo", so F2 treats it as an unknown
  // value and sets "Mono  " instead of toggling it.
  Page(1).DI.Assign("stereo");
  Page(1).MS.Assign("");
  Page(1).TP.Assign("x");
  Page(1).TA.Assign(" ");
  Page(1).CT.Assign("2");
  Run({KeyText(kKeyF2), KeyText(kKeyF3), KeyText(kKeyF5), KeyText(kKeyF6), KeyText(kKeyF11)});
  EXPECT_EQ(Page(1).DI, "Mono  ");
  EXPECT_EQ(Page(1).MS, "Music ");
  EXPECT_EQ(Page(1).TP, "1");
  EXPECT_EQ(Page(1).TA, "1");
  EXPECT_EQ(Page(1).CT, "1");
}

TEST_F(Loop, PageUpAndDownWrapAndRecolourTheFrame) {
  struct Case {
    int from;
    std::string_view key;
    int to;
  };
  // PgUp counts up and PgDn counts down, with both ends joined: 9 goes up to 1, and 1 goes down to
  // 9.
  for (Case c : {Case{9, kKeyPgUp, 1}, Case{1, kKeyPgUp, 2}, Case{1, kKeyPgDn, 9},
                 Case{5, kKeyPgDn, 4}, Case{8, kKeyPgUp, 9}}) {
    context_.pages.current = c.from;
    Run({KeyText(c.key)});
    EXPECT_EQ(context_.pages.current, c.to) << c.from;
    EXPECT_EQ(screen_.At(18, 60).ch, '0' + c.to) << c.from;
    // The frame colour is the page number plus one, so page 1 has colour 2 and page 9 has colour
    // 10. Two far corners are sampled to show that the whole frame was drawn anew.
    EXPECT_EQ(screen_.At(2, 4).foreground, c.to + 1) << c.from;
    EXPECT_EQ(screen_.At(23, 75).foreground, c.to + 1) << c.from;
  }
}

TEST_F(Loop, KeysOutsideTheTableChangeNothingButRedraw) {
  const PageSet before = context_.pages;
  // Overwrites the eight cells where the text "ZEFR 1.0" belongs. No key below changes a page, so
  // finding that text again proves that the screen was redrawn.
  screen_.MoveCursor(14, 8);
  screen_.Write("scribble");
  Run({"a", KeyText(kKeyUp), KeyText(kKeyEnter), KeyText(kKeyTab), KeyText{'\0', '\x86'},
       KeyText{'\0', 'Z'}});
  for (int p = 1; p <= kPageCount; ++p) EXPECT_EQ(context_.pages.Page(p), before.Page(p));
  EXPECT_EQ(screen_.Text(14, 8, 8), "ZEFR 1.0");
}

TEST_F(Loop, EscSavesAndClears) {
  Page(3).PS0.Assign("SAVED");
  context_.pages.current = 3;
  Run({KeyText(kKeyEsc), "never read"});
  // The key queued after Esc must still be there, which shows that the loop ended on Esc and not
  // because the keys ran out.
  EXPECT_EQ(screen_.keys_left(), 1u);
  EXPECT_EQ(screen_.Row(2), std::string(80, ' '));
  EXPECT_EQ(screen_.foreground(), 7);
  EXPECT_EQ(screen_.background(), 0);
  PageSet loaded;
  ASSERT_TRUE(LoadPages(loaded));
  EXPECT_EQ(loaded.current, 3);
  EXPECT_EQ(loaded.Page(3).PS0, "SAVED   ");
}

TEST_F(Loop, KeyTableOrder) {
  const std::string_view expected[] = {kKeyF1,  kKeyF2,   kKeyF3,   kKeyF4,  kKeyF5,
                                       kKeyF6,  kKeyF7,   kKeyF8,   kKeyF9,  kKeyF10,
                                       kKeyF11, kKeyPgUp, kKeyPgDn, kKeyEsc, kKeyCtrlEnter};
  // Stops the test on a size mismatch, because the loop below indexes both tables by the length of
  // the expected one.
  ASSERT_EQ(KeyTable().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(KeyTable()[i].key, expected[i]);
}

TEST_F(Loop, EditorsAndPickersChangeTheCurrentPage) {
  // One long session on page 2, reached by PgUp from page 1. Lower-case hex digits typed into PI
  // are stored as "1A2F". In the F10 picker, Down sets the first entry to 204, Right moves to the
  // second and Up sets that to 1. The last F1 types a 9 and leaves with Esc, which drops the edit
  // and closes the editor without ending the loop.
  Run({KeyText(kKeyPgUp),
       KeyText(kKeyF1),
       "1",
       "a",
       "2",
       "f",
       KeyText(kKeyEnter),
       KeyText(kKeyF7),
       KeyText(kKeyDelete),
       "N",
       "e",
       "w",
       "s",
       KeyText(kKeyEnter),
       KeyText(kKeyF8),
       "!",
       KeyText(kKeyEnter),
       KeyText(kKeyF9),
       KeyText(kKeyDelete),
       "\x82",
       KeyText(kKeyEnter),
       KeyText(kKeyF4),
       KeyText(kKeyDown),
       KeyText(kKeyEnter),
       KeyText(kKeyF10),
       KeyText(kKeyDown),
       KeyText(kKeyRight),
       KeyText(kKeyUp),
       KeyText(kKeyEnter),
       KeyText(kKeyF1),
       "9",
       KeyText(kKeyEsc)});
  StationPage expected;
  PageSet defaults;
  SetDefaultPages(defaults);
  // Starting from the default page 2 makes the comparison cover the fields that no key touched as
  // well.
  expected = defaults.Page(2);
  expected.PI.Assign("1A2F");
  expected.PS0.Assign("News");
  expected.PS1.Assign("!");
  expected.RT.Assign("\x82");
  expected.PTY.Assign("Q");
  expected.AF = {204, 1};
  EXPECT_EQ(Page(2), expected);
  EXPECT_EQ(Page(1), defaults.Page(1));
  // Each key ends with the main screen drawn again.
  EXPECT_EQ(screen_.Text(22, 17, 46), "Esc - Save & Quit   Ctrl+Enter - Save & Upload");
  EXPECT_EQ(screen_.Text(6, 8, 4), "1A2F");
  EXPECT_EQ(screen_.At(6, 8).background, 1);
  EXPECT_EQ(screen_.Text(18, 8, 11), "107.9  87.6");
}

// The upload runs a stand-in loader that notes line 1 of each vornik.dat it
// gets; the clock moves on by 300 ms with every key taken and by 500 ms with
// every upload.
class Uploads : public Loop {
 protected:
  Uploads() {
    WriteScript("loader", "head -n 1 vornik.dat >> uploads.log");
    context_.loader = dir_.path() / "loader";
    context_.clock = [this] {
      // Time follows progress, not the wall clock: from 12:00:00.2, one key and one upload give
      // 12:00:01.0. keys_ must be at least keys_left(), since the subtraction is unsigned and
      // would otherwise wrap to a huge number.
      return start_ + milliseconds(300) * (keys_ - screen_.keys_left()) +
             milliseconds(500) * screen_.suspends();
    };
  }
  // Hides Loop::Run, which is not virtual, in order to set keys_ before the clock is read in the
  // loop. Calling Loop::Run directly leaves keys_ to the caller.
  void Run(std::initializer_list<KeyText> keys) {
    keys_ = keys.size();
    Loop::Run(keys);
  }
  std::string Uploaded() { return ReadBytes("uploads.log"); }

  milliseconds start_ = At(12, 0, 0, 200);
  std::size_t keys_ = 0;
};

// The digit before the line end tells an ordinary upload (0) from a clock-time upload (1). The log
// gains one such line per upload, so comparing it with a chain of these constants checks number,
// kind and order at once.
constexpr char kPlain[] = "ZEFR 1.0 ----CT0\r\n";
constexpr char kClockTime[] = "ZEFR 1.0 ----CT1\r\n";

TEST_F(Uploads, CtrlEnterUploadsTheCurrentPageWithDigit0) {
  Page(4).PI.Assign("4444");
  context_.pages.current = 4;
  Run({KeyText(kKeyCtrlEnter), KeyText(kKeyEsc)});
  EXPECT_EQ(Uploaded(), kPlain);
  // The log holds just the first line, so the page's own data is checked in the configuration file
  // that the upload leaves behind.
  EXPECT_EQ(ReadBytes("vornik.dat"), ConfigurationText(Page(4), '0'));
  PageSet saved;
  ASSERT_TRUE(LoadPages(saved));
  EXPECT_EQ(saved.current, 4);
  EXPECT_EQ(screen_.suspends(), 1);
}

TEST_F(Uploads, ClockTimeUploadOnceAMinuteThenCtrlEnterWritesDigit0) {
  Page(1).CT.Assign("1");
  // The clock reads 00.8 after the first key, 01.3 after its upload and 01.8 after the clock-time
  // upload. The second Ctrl+Enter then brings it to 02.1, and the third upload to 02.6.
  start_ = At(12, 0, 0, 500);
  Run({KeyText(kKeyCtrlEnter), KeyText(kKeyCtrlEnter), KeyText(kKeyEsc)});
  // 12:00:00.5 is before second 01: the key comes first; at 12:00:01.3, after
  // that upload, the minute's clock-time upload, and only one, although the
  // second upload still ends within second 01.
  EXPECT_EQ(Uploaded(), std::string(kPlain) + kClockTime + kPlain);
  EXPECT_EQ(screen_.suspends(), 3);
}

// The minute's upload is due at the first wake-up at or past its second 01,
// once; a wake-up just before the second turns waits.
TEST(ClockTimeMinute, DueAtTheFirstWakeUpAtOrPastSecond01Once) {
  struct Wake {
    milliseconds at;
    bool due;
  };
  const struct {
    const char* what;
    std::vector<Wake> wakes;
  } cases[] = {
      {"a wake-up at 00.999, then at 02.006",
       {{At(10, 0, 0, 999), false}, {At(10, 0, 2, 6), true}, {At(10, 0, 2, 900), false}}},
      {"a load across second 01: its end at 03.2",
       {{At(10, 0, 0, 400), false},
        {At(10, 0, 3, 200), true},
        {At(10, 0, 59, 999), false},
        {At(10, 1, 1), true}}},
      {"a suspended machine skips minutes: one upload when it wakes",
       {{At(10, 0, 1), true},
        {At(10, 7, 30), true},
        {At(10, 7, 31), false},
        {At(10, 8, 1, 1), true}}},
      {"over midnight", {{At(23, 59, 1), true}, {At(0, 0, 0, 999), false}, {At(0, 0, 1), true}}},
  };
  for (const auto& c : cases) {
    // A ClockTimeMinute remembers the minute it has dealt with, so each case needs a fresh one. In
    // the midnight case the time drops from 86,341,000 ms to 1,000 ms and must still count as a
    // new minute.
    ClockTimeMinute minute;
    for (const Wake& wake : c.wakes) {
      EXPECT_EQ(minute.Due(true, wake.at), wake.due) << c.what << " at " << wake.at.count();
    }
  }
  ClockTimeMinute turned_on;
  // Asking with CT off uses up the minute too. Turning CT on at 10:00:30 therefore waits for
  // 10:01:01, while a fresh object first asked at 10:00:30 is due at once.
  EXPECT_FALSE(turned_on.Due(false, At(10, 0, 1)));
  EXPECT_FALSE(turned_on.Due(true, At(10, 0, 30))) << "CT turned on within the minute";
  EXPECT_TRUE(turned_on.Due(true, At(10, 1, 1)));
  ClockTimeMinute started;
  EXPECT_TRUE(started.Due(true, At(10, 0, 30))) << "started with CT on";
}

TEST(ClockTimeMinute, TheWaitEndsAtTheNextSecond01) {
  ClockTimeMinute minute;
  EXPECT_EQ(minute.UntilNext(At(10, 0, 0, 200)), milliseconds(800));
  EXPECT_EQ(minute.UntilNext(At(10, 0, 5)), milliseconds(0)) << "due now";
  ASSERT_TRUE(minute.Due(true, At(10, 0, 5)));
  // UntilNext does not use up the minute; Due does. With 10:00 done, the next target is 10:01:01,
  // which is 56 seconds after 10:00:05.
  EXPECT_EQ(minute.UntilNext(At(10, 0, 5)), milliseconds(56'000));
}

TEST_F(Uploads, NoClockTimeUploadWhenTheCurrentPageHasCt0) {
  // Page 2 has CT on but is never the current page, so this also shows that another page's CT
  // starts no upload.
  Page(2).CT.Assign("1");
  start_ = At(12, 0, 1);
  Run({KeyText(kKeyPgDn), KeyText(kKeyEsc)});  // to page 9, whose CT is 0, at second 01
  EXPECT_EQ(Uploaded(), "");
  EXPECT_EQ(screen_.suspends(), 0);
}

TEST_F(Uploads, AMinuteSpentInAnEditorOrPickerHasItsUploadWhenItCloses) {
  // Opened at 12:00:00.2; its five keys take the clock past second 01. No
  // upload starts while it is open; the minute's comes at the next pass.
  const std::vector<std::vector<KeyText>> cases = {
      {KeyText(kKeyF1), "1", "2", "3", "4", KeyText(kKeyEsc)},
      {KeyText(kKeyF9), "a", "b", "c", "d", KeyText(kKeyEnter)},
      {KeyText(kKeyF4), KeyText(kKeyUp), KeyText(kKeyUp), KeyText(kKeyUp), KeyText(kKeyUp),
       KeyText(kKeyEsc)},
      {KeyText(kKeyF10), KeyText(kKeyUp), KeyText(kKeyRight), KeyText(kKeyUp), KeyText(kKeyUp),
       KeyText(kKeyEnter)},
  };
  for (const std::vector<KeyText>& keys : cases) {
    Page(1).CT.Assign("1");
    // Sets keys_ by hand and calls Loop::Run, because Uploads::Run({}) would reset keys_ to 0 with
    // keys still queued and make the clock's subtraction wrap. The third key brings the clock to
    // 12:00:01.1, while the editor or picker is still open.
    keys_ = keys.size();
    for (const KeyText& key : keys) screen_.PushKey(key);
    Loop::Run({});  // ends at the first pass after the editor or picker
    EXPECT_EQ(Uploaded(), kClockTime) << keys[0][1];
    EXPECT_EQ(screen_.suspends(), 1) << keys[0][1];
    // Clears what the next case would inherit: the log grows by appending, the minute would count
    // as done, and the old suspend would put the clock 500 ms ahead.
    std::filesystem::remove("uploads.log");
    context_.clock_time = ClockTimeMinute();
    screen_.ResetSuspends();
  }
}

TEST_F(Uploads, AFailedUploadIsShownBelowTheFrameUntilTheNextKey) {
  // The message comes from the loader's error output, shown without its leading "vornik: ". A
  // loader that prints nothing there is reported by its exit status instead, as the next test
  // expects.
  WriteScript("loader", "echo 'vornik: the encoder said no' >&2; exit 1");
  Run({KeyText(kKeyCtrlEnter)});
  EXPECT_EQ(screen_.Text(24, 1, 40), " Upload failed: the encoder said no     ");
  EXPECT_EQ(screen_.At(24, 2).background, 4);
  EXPECT_EQ(screen_.Text(2, 15, 11), "ZEFR 1.0 EU");  // on the redrawn main screen
  Run({KeyText(kKeyF2)});
  EXPECT_EQ(screen_.Row(24), std::string(80, ' '));
  EXPECT_EQ(context_.notice, "");
}

TEST_F(Uploads, AFailedClockTimeUploadIsShownTheSameWay) {
  WriteScript("loader", "exit 5");
  Page(1).CT.Assign("1");
  start_ = At(12, 0, 1);
  Run({});
  EXPECT_EQ(screen_.Text(24, 1, 46), " Upload failed: the loader ended with status 5");
}

TEST_F(Uploads, AnAbortedLoadIsNoSuccess) {
  // This exit is not zero either, yet the user must see that the load was aborted, not the general
  // "Upload failed" text.
  WriteScript("loader", "echo ' ABORTED'; exit 3");
  Run({KeyText(kKeyCtrlEnter)});
  EXPECT_EQ(screen_.Text(24, 1, 52), " Upload aborted: Esc ended the wait for the encoder ");
  EXPECT_EQ(screen_.At(24, 2).background, 4);
}

// The loop with a station control on the socket "ctl" (port 0xD010, flag B)
// and a client on it.
EditorOptions ControlOptions() {
  EditorOptions options;
  options.control_socket = "ctl";
  options.port_address = 0xD010;
  options.rt_ab = RtAbMode::kB;
  options.min_upload_interval = 0;
  return options;
}

class ControlledUploads : public Uploads {
 protected:
  ControlledUploads() {
    // The control has to listen before the client connects to "ctl" further down.
    EXPECT_EQ(control_.Listen(), std::nullopt);
    context_.control = &control_;
    station_ = std::make_unique<StationLoop>(
        control_, StationLoopSettings{context_.loader, 15, context_.clock}, StationFace{});
    context_.station = station_.get();
    screen_.set_busy([this] { return station_->loading(); });
    client_.emplace("ctl");
    screen_.set_idle_polls(3);
  }
  // context_ belongs to the base class and outlives station_, so its pointer is cleared before the
  // member is destroyed.
  ~ControlledUploads() override { context_.station = nullptr; }
  // Repeats the port and flag of ControlOptions, where kB corresponds to the digit '1', so the two
  // must be changed together. Page(1) is read at the call, hence after any command has been
  // applied to it.
  std::string ConfigurationWithTheOptions() {
    UploadSettings settings;
    settings.port_address = 0xD010;
    settings.ab_flag_digit = '1';
    return ConfigurationText(Page(1), '0', settings);
  }

  // Declared before station_ and client_ and so destroyed after them; the station is built on this
  // object.
  StationControl control_{ControlOptions(), nullptr};
  std::unique_ptr<StationLoop> station_;
  std::optional<ControlClient> client_;
};

TEST_F(ControlledUploads, CommandsThatComeTogetherAreShownAndGoOutInOneUpload) {
  ASSERT_TRUE(client_->connected());
  client_->Send("RT=From the socket\nTA=1\n");
  Run({});
  EXPECT_EQ(client_->Line(), "OK");
  EXPECT_EQ(client_->Line(), "OK");
  EXPECT_EQ(screen_.Text(14, 8, 16), "From the socket ");
  EXPECT_EQ(screen_.Text(6, 60, 1), "1");
  // Two commands and two replies, but a single line in the log: both changes went out in the same
  // upload.
  EXPECT_EQ(Uploaded(), kPlain);
  EXPECT_EQ(ReadBytes("vornik.dat"), ConfigurationWithTheOptions());
  EXPECT_EQ(control_.status().last_upload_result, "OK");
}

TEST_F(ControlledUploads, ACommandWaitsUntilTheLineEditorCloses) {
  client_->Send("RT=From the socket\n");
  // Applied before the editor's Enter, the command would be overwritten.
  Run({KeyText(kKeyF9), "x", KeyText(kKeyEnter)});
  EXPECT_EQ(Page(1).RT.view().substr(0, 16), "From the socket ");
  EXPECT_EQ(Uploaded(), kPlain);
}

TEST_F(ControlledUploads, CtrlEnterAndTheClockTimeCycleCarryTheOptionsToo) {
  Page(1).CT.Assign("1");
  start_ = At(12, 0, 1);
  // The clock starts at second 01, so the clock-time upload runs before F11 is handled. F11 then
  // turns CT off, and Ctrl+Enter writes the file that is compared below, with CT 0.
  Run({KeyText(kKeyF11), KeyText(kKeyCtrlEnter)});
  EXPECT_EQ(Uploaded(), std::string(kClockTime) + kPlain);
  EXPECT_EQ(ReadBytes("vornik.dat"), ConfigurationWithTheOptions());
  EXPECT_EQ(control_.status().ab_flag, 'B');
}

TEST_F(Uploads, ASuccessfulUploadLeavesTheRowBelowTheFrameEmpty) {
  Run({KeyText(kKeyCtrlEnter)});
  EXPECT_EQ(Uploaded(), kPlain);
  EXPECT_EQ(screen_.Row(24), std::string(80, ' '));
}

TEST_F(Loop, StartUpWithoutStoreFileSavesDefaultsBeforeAnyKey) {
  screen_.PushKey(KeyText(kKeyEsc));
  // Tests of starting and ending call RunEditor rather than Run: it loads or creates the store,
  // returns the status and message, and lets KeysExhausted through to the test.
  const EditorEnd end = RunEditor(context_);
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(end.farewell);
  EXPECT_EQ(ReadBytes("zefr.dat").size(), 1223u);
}

TEST_F(Loop, StartUpLoadsTheStoredPages) {
  PageSet stored;
  SetDefaultPages(stored);
  stored.current = 7;
  stored.Page(7).RT.Assign("stored radiotext");
  ASSERT_TRUE(SavePages(stored).saved);
  screen_.set_idle_polls(2);
  EXPECT_THROW(RunEditor(context_), KeysExhausted);
  EXPECT_EQ(screen_.At(18, 60).ch, '7');
  EXPECT_EQ(screen_.Text(14, 8, 16), "stored radiotext");
  EXPECT_FALSE(screen_.cursor_visible());
}

// A store file that the save may not replace, as root too.
class FailedSave : public Loop {
 protected:
  FailedSave() {
    PageSet stored;
    SetDefaultPages(stored);
    EXPECT_TRUE(SavePages(stored).saved);
    // The good store is written and its bytes kept while the file is still writable. Comparing
    // with before_ later shows that a failed save left the old file whole.
    before_ = ReadBytes("zefr.dat");
    std::filesystem::permissions("zefr.dat", std::filesystem::perms::owner_read);
  }
  std::string before_;
};

TEST_F(FailedSave, EscShowsWhyAndWaitsForTheChoice) {
  screen_.PushKey(KeyText(kKeyF2));
  screen_.PushKey(KeyText(kKeyEsc));
  EXPECT_THROW(RunEditor(context_), KeysExhausted);  // the editor waits for the choice
  // The message takes 57 columns and the blanks 23, which fills the 80-column row and leaves no
  // older text visible.
  EXPECT_EQ(screen_.Row(24),
            "The pages could not be saved: zefr.dat: Permission denied" + std::string(23, ' '));
  EXPECT_EQ(screen_.At(24, 1).foreground, 15);
  EXPECT_EQ(screen_.At(24, 80).background, 4);
  // Offset 5 in a text that begins at column 5 puts the prompt at column 10.
  EXPECT_EQ(screen_.Text(22, 5, 70).find("Esc - Quit without saving   Any other key - Back"), 5u)
      << screen_.Text(22, 5, 70);
  EXPECT_EQ(screen_.Text(6, 18, 6), "Stereo");
}

TEST_F(FailedSave, AnyOtherKeyGoesBackToThePage) {
  for (KeyText key : {KeyText(kKeyF2), KeyText(kKeyEsc), KeyText("x")}) screen_.PushKey(key);
  EXPECT_THROW(RunEditor(context_), KeysExhausted);
  EXPECT_EQ(screen_.Row(24), std::string(80, ' '));
  EXPECT_EQ(screen_.Text(22, 17, 46), "Esc - Save & Quit   Ctrl+Enter - Save & Upload");
  // Going back keeps the edit in memory, so the user can try to save again, while the file on disk
  // still has its old bytes.
  EXPECT_EQ(context_.pages.Page(1).DI, "Stereo");
  EXPECT_EQ(ReadBytes("zefr.dat"), before_);
}

TEST_F(FailedSave, EscAgainQuitsWithoutSavingAndSaysSo) {
  for (KeyText key : {KeyText(kKeyF2), KeyText(kKeyEsc), KeyText(kKeyEsc)}) screen_.PushKey(key);
  const EditorEnd end = RunEditor(context_);
  EXPECT_EQ(end.status, 1);
  EXPECT_TRUE(end.farewell);
  EXPECT_EQ(end.message, "quit without saving the pages: zefr.dat: Permission denied");
  EXPECT_EQ(ReadBytes("zefr.dat"), before_);
  // The same farewell follows a quit without saving, so it must not claim a save.
  EXPECT_EQ(FarewellText().find("saved"), std::string::npos) << FarewellText();
}

TEST_F(FailedSave, AnEndingSignalGivesTheReasonAndStatus1) {
  screen_.set_end_signal(SIGTERM);
  screen_.PushKey(KeyText(kKeyPgDn));
  const EditorEnd end = RunEditor(context_);
  // A failed save takes precedence over the signal: the status is 1, not the 128 + SIGTERM that a
  // successful save gives.
  EXPECT_EQ(end.status, 1);
  EXPECT_FALSE(end.farewell);
  EXPECT_EQ(end.message,
            "ended by SIGTERM; the pages could not be saved: zefr.dat: Permission denied");
  EXPECT_EQ(ReadBytes("zefr.dat"), before_);
}

TEST_F(Loop, EndingSignalSavesThePages) {
  screen_.set_end_signal(SIGTERM);
  screen_.PushKey(KeyText(kKeyPgDn));
  const EditorEnd end = RunEditor(context_);
  EXPECT_EQ(end.status, 128 + SIGTERM);
  EXPECT_FALSE(end.farewell);
  PageSet loaded;
  ASSERT_TRUE(LoadPages(loaded));
  // PgDn from page 1 wraps to 9, so a stored 9 shows that the queued key was handled before the
  // signal ended the loop.
  EXPECT_EQ(loaded.current, 9);
}

}  // namespace
}  // namespace zefr
