/*
 * Checks the speed measurement, the page delay and the wait for the ready pulse with scripted
 * clocks, links and keyboards. speed() reads whole seconds, counts batches and returns
 * step_bound() of the count. cekani() polls the link until the ready bit is clear, then until it
 * is set, and looks at the keyboard between reads. Scripted keys arrive after a given number of
 * link reads, so read counts and leftover keys show where a wait ended.
 */
#include "wire/timing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link_fakes.h"

namespace vornik {
namespace {

using ::testing::ElementsAre;
constexpr std::uint8_t kSet = 0x90 | kReadyBit;
constexpr std::uint8_t kClear = 0x90;
constexpr std::uint16_t kA = 'a';
constexpr std::uint16_t kF1 = 0x3B00;

TEST(StepBound, IsTheCounterStartPlusTwiceTheBatchCount) {
  EXPECT_EQ(step_bound(0), 50'000'000);
  EXPECT_EQ(step_bound(50), 50'000'100);
  EXPECT_EQ(step_bound(4000), 50'008'000);
}

// A clock in whole seconds that answers a script, then its last value.
struct ScriptedClock {
  std::vector<std::time_t> readings;
  // Goes on counting past the last reading, so a test can tell one reading too many from the exact
  // number.
  std::size_t next = 0;
  std::time_t operator()() {
    const std::time_t t = readings[next < readings.size() ? next : readings.size() - 1];
    ++next;
    return t;
  }
};

TEST(Speed, CountsTheBatchesStartedWithinTheMeasuredSecond) {
  struct Case {
    std::vector<std::time_t> readings;
    std::int32_t batches;
  };
  // In the first row 10 is the first reading, 10, 10, 11 the wait and 11 the measured second; the
  // next two 11s start a batch each and 12 ends the count at 2.
  const Case cases[] = {
      // first reading, waiting for the next second, the measured second, then
      // one reading before each batch
      {{10, 10, 10, 11, 11, 11, 11, 12}, 2},
      {{10, 11, 12, 13}, 0},  // a second ends before the first batch: count 0
      {{7, 8, 8, 8, 9}, 1},
  };
  for (const Case& c : cases) {
    ScriptedClock clock{c.readings};
    Captured out;
    // std::ref keeps the count in this clock even if the callable is stored by value.
    EXPECT_EQ(speed(out.file, std::ref(clock)), step_bound(c.batches));
    EXPECT_EQ(out.str(), "\nChecking CPU speed... " + std::to_string(c.batches));
    EXPECT_EQ(clock.next, c.readings.size()) << "the clock is read only between batches";
  }
}

TEST(Speed, FiftyBatchesGiveABoundOf50000100) {
  // 1 is the first reading, the first 2 ends the wait and the second 2 fixes the measured second.
  // The fifty 2s added below allow a batch each and 3 stops the count: 50'000'000 + 2 * 50.
  std::vector<std::time_t> readings = {1, 2, 2};
  readings.insert(readings.end(), 50, 2);
  readings.push_back(3);
  ScriptedClock clock{readings};
  Captured out;
  EXPECT_EQ(speed(out.file, std::ref(clock)), 50'000'100);
  EXPECT_EQ(out.str(), "\nChecking CPU speed... 50");
}

TEST(WaitPage, NeverShorterThan11Milliseconds) {
  for (int i = 0; i < 5; ++i) {
    const auto before = std::chrono::steady_clock::now();
    wait_page();
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(11));
  }
}

// One clear read ends the first loop, and clear, clear, set the second: four reads, each with
// printer 3. The last kClear stays unread.
TEST(Cekani, ReturnsAtTheFirstSetWhenEnteredClear) {
  RecordingLink link({kClear, kClear, kClear, kSet, kClear});
  ScriptedKeyboard keys(link, {});
  cekani(link, keys, 3);
  EXPECT_EQ(link.reads, 4u);
  EXPECT_THAT(link.printers, ElementsAre(3, 3, 3, 3));
}

// Set, set, set, clear take four reads in the first loop, clear, set two more: a bit already set
// on entry does not count as the pulse.
TEST(Cekani, EnteredSetWaitsForClearThenSet) {
  RecordingLink link({kSet, kSet, kSet, kClear, kClear, kSet, kClear});
  ScriptedKeyboard keys(link, {});
  cekani(link, keys, 0);
  EXPECT_EQ(link.reads, 6u);
}

TEST(Cekani, EscBeforeTheCallEndsEachLoopWithinTwoReadsAndStaysWaiting) {
  for (std::uint8_t status : {kSet, kClear}) {
    RecordingLink link({status});
    ScriptedKeyboard keys(link, {{0, kEsc}});
    cekani(link, keys, 0);
    // Set: two reads in the first loop, one in the second. Clear: one, then two.
    EXPECT_EQ(link.reads, 3u);
    EXPECT_THAT(keys.waiting(), ElementsAre(kEsc));
    EXPECT_TRUE(keys.taken.empty());
  }
}

TEST(Cekani, OtherKeysAreDiscardedAndTheWaitGoesOn) {
  RecordingLink link({kClear, kClear, kClear, kClear, kClear, kSet});
  ScriptedKeyboard keys(link, {{0, kA}, {2, kF1}, {2, 'x'}, {4, '\r'}});
  cekani(link, keys, 0);
  EXPECT_EQ(link.reads, 6u);
  EXPECT_THAT(keys.taken, ElementsAre(kA, kF1, 'x', '\r'));
  EXPECT_TRUE(keys.waiting().empty());
}

// Discarding stops at the Esc, so the 'c' behind it keeps its place too.
TEST(Cekani, KeysInFrontOfAnEscAreDiscardedTheEscStays) {
  RecordingLink link({kSet, kSet, kClear});
  ScriptedKeyboard keys(link, {{1, kA}, {1, 'b'}, {1, kEsc}, {1, 'c'}});
  cekani(link, keys, 0);
  EXPECT_THAT(keys.taken, ElementsAre(kA, 'b'));
  EXPECT_THAT(keys.waiting(), ElementsAre(kEsc, 'c'));
  // Two reads in each loop.
  EXPECT_EQ(link.reads, 4u);
}

TEST(Cekani, AnEscTypedDuringTheSecondLoopEndsIt) {
  RecordingLink link({kClear});
  ScriptedKeyboard keys(link, {{50, kEsc}});
  cekani(link, keys, 0);
  EXPECT_EQ(link.reads, 51u);
  EXPECT_THAT(keys.waiting(), ElementsAre(kEsc));
}

// A key that is always waiting again, as from an endless input.
class EndlessKeys : public Keyboard {
 public:
  std::optional<std::uint16_t> peek() override { return 'z'; }
  std::uint16_t take() override {
    ++taken;
    return 'z';
  }
  int taken = 0;
};

TEST(Cekani, AnEndlessInputDoesNotHoldUpThePolling) {
  RecordingLink link({kClear, kClear, kClear, kSet});
  EndlessKeys keys;
  cekani(link, keys, 0);
  EXPECT_EQ(link.reads, 4u);
  // The first clear read ends the first loop without a look at the keys; the two clear reads of
  // the second loop discard 15 keys each, and the set read ends it.
  EXPECT_EQ(keys.taken, 2 * 15) << "a keyboard buffer's worth in each turn";
}

TEST(Cekani, ABoundedWaitGivesUpAndSleepsBetweenReads) {
  RecordingLink link({kClear});  // an encoder that never pulses
  ScriptedKeyboard keys(link, {});
  ReadyWait wait;
  wait.timeout = std::chrono::milliseconds(200);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(cekani(link, keys, 0, wait), ReadyEnd::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
  // A read about every millisecond, never a spin; a busy machine only reads less.
  EXPECT_LE(link.reads, 205u);
}

TEST(Cekani, TheBoundedWaitStillEndsAtTheEdgeOrAnEsc) {
  ReadyWait wait;
  // Far longer than the test needs, so a missed edge or Esc cannot pass as a quick timeout.
  wait.timeout = std::chrono::seconds(60);
  RecordingLink edge({kSet, kClear, kClear, kSet});
  ScriptedKeyboard no_keys(edge, {});
  EXPECT_EQ(cekani(edge, no_keys, 0, wait), ReadyEnd::kEdge);
  EXPECT_EQ(edge.reads, 4u);
  RecordingLink silent({kClear});
  ScriptedKeyboard esc(silent, {{10, kEsc}});
  EXPECT_EQ(cekani(silent, esc, 0, wait), ReadyEnd::kEscWaiting);
  EXPECT_THAT(esc.waiting(), ElementsAre(kEsc));
}

TEST(Cekani, AnUnboundedWaitSaysOnceThatNoPulseHasCome) {
  RecordingLink link({kClear});
  // The Esc comes only after 300 reads, which leaves time after the 20 ms for a repeated notice to
  // be counted.
  ScriptedKeyboard keys(link, {{300, kEsc}});
  ReadyWait wait;
  int notices = 0;
  wait.notice = [&] { ++notices; };
  wait.notice_after = std::chrono::milliseconds(20);
  EXPECT_EQ(cekani(link, keys, 0, wait), ReadyEnd::kEscWaiting);
  EXPECT_EQ(notices, 1);
}

}  // namespace
}  // namespace vornik
