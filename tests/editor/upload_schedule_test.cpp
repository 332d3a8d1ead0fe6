/*
 * Drives an UploadSchedule with made-up times and checks when it lets an upload start and how long
 * its caller may sleep. StartsFor plays a list of timed events the way the editor's loop would and
 * returns the starts, which the table of cases compares with the expected ones. The last two tests
 * call the schedule directly for what that loop does not use: Skipped and WakeAt. The caller asks
 * Next, reports Started with the kind it was given, and later Finished when the loader ends.
 */
#include "upload/upload_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zefr {
namespace {

using std::chrono::seconds;

// Seconds after the zero point of ScheduleTime. The cast is needed because a duration in
// floating-point seconds does not turn into a clock's whole ticks by itself.
ScheduleTime At(double s) {
  return ScheduleTime{} +
         std::chrono::duration_cast<ScheduleTime::duration>(std::chrono::duration<double>(s));
}

// What happens at a time: a command, the clock-time minute, the loader's
// end, or only time passing.
enum class Event { kCommand, kTraffic, kClock, kLoaderEnds, kTick };
struct Step {
  double time;
  Event event;
};
struct Start {
  double time;
  UploadKind kind;
  // Lets EXPECT_EQ compare whole vectors of starts, so one too many or one missing fails as well
  // as a wrong time.
  bool operator==(const Start&) const = default;
};

// Runs the steps the way the editor's loop does: after each one, the upload
// that Next gives is started at once.
std::vector<Start> StartsFor(int min_interval, const std::vector<Step>& steps) {
  UploadSchedule schedule{seconds(min_interval)};
  std::vector<Start> starts;
  for (const Step& step : steps) {
    switch (step.event) {
      case Event::kCommand:
        schedule.RequestForCommand();
        break;
      case Event::kTraffic:
        schedule.RequestForCommand(true);
        break;
      case Event::kClock:
        schedule.RequestClockTime();
        break;
      case Event::kLoaderEnds:
        // The end is reported before Next is asked in the same step, so a waiting upload can start
        // at the very time the loader ends.
        schedule.Finished();
        break;
      case Event::kTick:
        break;
    }
    // Next is asked after every event, also while a loader runs, and has to answer kNone then.
    const UploadKind kind = schedule.Next(At(step.time));
    if (kind != UploadKind::kNone) {
      schedule.Started(kind, At(step.time));
      starts.push_back({step.time, kind});
    }
  }
  return starts;
}

constexpr Event C = Event::kCommand;
constexpr Event K = Event::kClock;
constexpr Event A = Event::kTraffic;  // TA or TP changed
constexpr Event E = Event::kLoaderEnds;
constexpr Event T = Event::kTick;
constexpr UploadKind kPlain = UploadKind::kPlain;
constexpr UploadKind kClock = UploadKind::kClockTime;

struct Case {
  std::string what;
  int min_interval;
  std::vector<Step> steps;
  std::vector<Start> starts;
};

TEST(UploadSchedule, StartsOfUploadsForCommandsAndClockTime) {
  // The interval counts from start to start: in the case with commands at 0, 1, 1.5 and 2 the run
  // ends at 3, yet the second upload starts at 10, not 13. Clock-time uploads neither wait for the
  // interval nor begin one. A traffic change does not wait but does begin one: its upload at 2
  // makes the command at 5 wait until 12. The ticks at the end of a case show that nothing more
  // follows.
  const Case cases[] = {
      {"nothing asked, nothing started", 10, {{0, T}, {100, T}}, {}},
      {"the first command starts at once", 10, {{5, C}}, {{5, kPlain}}},
      {"commands during a run give one more upload after the interval",
       10,
       {{0, C}, {1, C}, {1.5, C}, {2, C}, {3, E}, {9.9, T}, {10, T}, {12, E}, {30, T}},
       {{0, kPlain}, {10, kPlain}}},
      {"a command after the interval starts at once",
       10,
       {{0, C}, {2, E}, {15, C}},
       {{0, kPlain}, {15, kPlain}}},
      {"a command within the interval waits for it",
       10,
       {{0, C}, {2, E}, {4, C}, {8, T}, {10, T}},
       {{0, kPlain}, {10, kPlain}}},
      {"a run that outlasts the interval is followed at its end",
       10,
       {{0, C}, {1, C}, {25, T}, {30, E}},
       {{0, kPlain}, {30, kPlain}}},
      {"no interval: the next upload right after the run",
       0,
       {{0, C}, {0.5, C}, {1, E}, {1, T}},
       {{0, kPlain}, {1, kPlain}}},
      {"the clock-time minute keeps its own time",
       10,
       {{0, C}, {1, E}, {2, K}, {3, E}, {62, K}},
       {{0, kPlain}, {2, kClock}, {62, kClock}}},
      {"the clock-time minute waits for a running loader",
       10,
       {{0, C}, {1, K}, {4, E}},
       {{0, kPlain}, {4, kClock}}},
      {"a clock-time upload also sends what a command changed",
       10,
       {{0, C}, {1, E}, {3, C}, {4, K}, {6, E}, {10, T}, {20, T}},
       {{0, kPlain}, {4, kClock}}},
      {"a clock-time upload does not hold back a command upload",
       10,
       {{0, K}, {1, E}, {2, C}},
       {{0, kClock}, {2, kPlain}}},
      {"a traffic flag right after an upload is not held by the interval",
       10,
       {{0, C}, {1, E}, {2, A}},
       {{0, kPlain}, {2, kPlain}}},
      {"a traffic flag during a run follows at the run's end",
       10,
       {{0, C}, {0.5, A}, {1, E}},
       {{0, kPlain}, {1, kPlain}}},
      {"a text that waits goes out with the traffic flag",
       10,
       {{0, C}, {1, E}, {2, C}, {3, A}, {4, E}, {10, T}, {20, T}},
       {{0, kPlain}, {3, kPlain}}},
      {"after the traffic upload, other commands keep the interval from it",
       10,
       {{0, C}, {1, E}, {2, A}, {3, E}, {5, C}, {11, T}, {12, T}},
       {{0, kPlain}, {2, kPlain}, {12, kPlain}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartsFor(c.min_interval, c.steps), c.starts) << c.what;
  }
}

TEST(UploadSchedule, FiftyCommandsInABurstGiveTwoUploads) {
  std::vector<Step> steps;
  // The 50 commands fall between 0 and 0.49. The first starts an upload and the other 49 merge
  // into one request, which waits for 10. The second run ends at 12, and the ticks up to 40 prove
  // there is no third.
  for (int i = 0; i < 50; ++i) steps.push_back({i * 0.01, C});
  steps.push_back({2, E});
  for (int t = 3; t <= 40; ++t) steps.push_back({static_cast<double>(t), t == 12 ? E : T});
  EXPECT_EQ(StartsFor(10, steps), (std::vector<Start>{{0, kPlain}, {10, kPlain}}));
}

TEST(UploadSchedule, ASkippedUploadServesTheRequestsAndKeepsTheSpacing) {
  UploadSchedule schedule{seconds(10)};
  schedule.RequestForCommand();
  schedule.Started(schedule.Next(At(0)), At(0));
  schedule.Finished();
  // The traffic flag makes an upload due at 2, inside the interval, so that there is one to skip.
  schedule.RequestForCommand(true);
  ASSERT_EQ(schedule.Next(At(2)), UploadKind::kPlain);
  // Called in place of Started: the request counts as served, but no loader runs and no new
  // interval begins.
  schedule.Skipped();
  EXPECT_FALSE(schedule.pending());
  EXPECT_FALSE(schedule.running());
  EXPECT_EQ(schedule.WakeAt(At(2)), std::nullopt);
  // The interval runs from the upload at 0, not from the skipped one.
  schedule.RequestForCommand();
  EXPECT_EQ(schedule.Next(At(5)), UploadKind::kNone);
  EXPECT_EQ(schedule.WakeAt(At(5)), At(10));
}

TEST(UploadSchedule, WakeAtTellsTheCallerHowLongToSleep) {
  UploadSchedule schedule{seconds(10)};
  EXPECT_EQ(schedule.WakeAt(At(0)), std::nullopt);
  schedule.RequestForCommand();
  // A request that is due gives the time passed in, meaning no sleep at all; std::nullopt means
  // there is no time to wake for.
  EXPECT_EQ(schedule.WakeAt(At(0)), At(0));
  schedule.Started(schedule.Next(At(0)), At(0));
  EXPECT_TRUE(schedule.running());
  schedule.RequestForCommand();
  EXPECT_EQ(schedule.WakeAt(At(1)), std::nullopt);  // the loader's end wakes the caller
  schedule.Finished();
  EXPECT_EQ(schedule.WakeAt(At(3)), At(10));
  EXPECT_EQ(schedule.Next(At(3)), UploadKind::kNone);
  // The upload was due at 10, which has passed, so the answer is the current time and not one that
  // lies behind it.
  EXPECT_EQ(schedule.WakeAt(At(11)), At(11));
  schedule.RequestClockTime();
  // The clock-time request is due at once and moves the wake-up from 10 forward to 4.
  EXPECT_EQ(schedule.WakeAt(At(4)), At(4));
  EXPECT_EQ(schedule.Next(At(4)), UploadKind::kClockTime);
  schedule.Started(UploadKind::kClockTime, At(4));
  schedule.Finished();
  // The command requested during the first run was still waiting; the clock-time upload has served
  // it too.
  EXPECT_FALSE(schedule.pending());
  EXPECT_EQ(schedule.WakeAt(At(5)), std::nullopt);
}

}  // namespace
}  // namespace zefr
