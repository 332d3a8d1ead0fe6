// A model of the encoder memory's wear under playout: how often each of its
// pages is written in a year. A playout's commands are applied to the pages
// as the control channel applies them (RunControlLine), and the uploads they
// cause are started as the editor's schedule starts them (UploadSchedule), on
// a model clock; each load writes each of the memory's 17 pages once, a
// clock-time load twice (with and without the clock-time group).
//
// Two sets of rules: every command that changes the page or asks for an
// upload loads, a traffic flag waiting for the spacing like any command (the
// editor before it compared with what is on air); and the rules of now: an
// upload whose configuration text is that of the last load is skipped, and a
// changed TA or TP is not held by the spacing.
//
//   build/bin/playout_model
//
// Deterministic: the random gaps and titles come from fixed seeds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "control/control_command.h"
#include "pages/pages.h"
#include "pages/store.h"
#include "upload/upload.h"
#include "upload/upload_schedule.h"

namespace {

using zefr::ScheduleTime;
using zefr::UploadKind;

constexpr double kSecondsPerYear = 365.25 * 24 * 3600;
// A load: the wait for the encoder's ready edge (on average half its cycle of
// about 1.75 s) and 0.27 s of writing; a clock-time load waits and writes twice.
constexpr double kPlainLoadSeconds = 1.2;
constexpr double kClockTimeLoadSeconds = 3.0;
constexpr int kSeeds = 20;

enum class Rules { kEveryCommandLoads, kUnchangedSkippedTrafficFirst };

struct Playout {
  const char* name;
  double duration;  // seconds of the model
  double gap_min;   // seconds between "now playing" commands
  double gap_max;
  double new_title_share;  // the others send the title on air again
  double ta_every;         // seconds between TA commands (on, off, on, ...); 0 for none
  double status_every;     // seconds between STATUS commands; 0 for none
};

struct Figures {
  double plain_loads = 0;
  double clock_loads = 0;
  double skipped = 0;
  std::vector<double> ta_waits;  // from a TA command to the start of the load that sends it
  double duration = 0;

  double PageWrites() const { return plain_loads + 2 * clock_loads; }
  double PerYear() const { return PageWrites() / duration * kSecondsPerYear; }
};

ScheduleTime At(double seconds) {
  return ScheduleTime{} +
         std::chrono::ceil<ScheduleTime::duration>(std::chrono::duration<double>(seconds));
}

Figures Run(const Playout& playout, Rules rules, bool clock_time, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> gap(playout.gap_min, playout.gap_max);
  std::bernoulli_distribution new_title(playout.new_title_share);

  zefr::PageSet pages;
  zefr::SetDefaultPages(pages);
  pages.Current().CT.Assign(clock_time ? "1" : "0");
  zefr::UploadSchedule schedule{std::chrono::seconds(zefr::kDefaultMinUploadInterval)};
  const bool now_rules = rules == Rules::kUnchangedSkippedTrafficFirst;
  const auto text_now = [&] { return zefr::ConfigurationText(pages.Current(), '0'); };

  Figures figures;
  figures.duration = playout.duration;
  std::optional<std::string> last_loaded;  // the configuration text the memory holds
  std::string in_flight;
  constexpr double kNoLoad = 1e300;
  double load_ends = kNoLoad;
  std::vector<double> ta_waiting;  // times of TA commands not yet sent
  int title = 0;
  bool ta_on = false;
  double next_title = 0;
  // The first announcement at a time of its own in each run, not in step with the spacing.
  double next_ta = playout.ta_every > 0
                       ? std::uniform_real_distribution<double>(0, playout.ta_every)(random)
                       : playout.duration + 1;
  double next_status = playout.status_every > 0 ? 0 : playout.duration + 1;
  double next_minute = 1;  // the clock-time upload is due at second 01

  const auto command = [&](const std::string& line, double t) {
    const std::string before = text_now();
    const zefr::ControlReply reply = zefr::RunControlLine(pages, line, {});
    if (!reply.upload) return;
    if (now_rules && last_loaded && text_now() == *last_loaded && !schedule.pending() &&
        !schedule.running()) {
      ++figures.skipped;  // "OK unchanged"
      return;
    }
    schedule.RequestForCommand(now_rules && reply.traffic);
    if (line.starts_with("TA=") && text_now() != before) ta_waiting.push_back(t);
  };

  for (double t = 0; t < playout.duration;) {
    if (t >= load_ends) {
      schedule.Finished();
      last_loaded = in_flight;
      load_ends = kNoLoad;
    }
    if (t >= next_minute) {
      if (clock_time) schedule.RequestClockTime();
      next_minute += 60;
    }
    if (t >= next_title) {
      if (new_title(random) || title == 0) ++title;
      command(
          "RT=Now playing: Artist " + std::to_string(title) + " – Title " + std::to_string(title),
          t);
      next_title += gap(random);
    }
    if (t >= next_ta) {
      ta_on = !ta_on;
      command(ta_on ? "TA=1" : "TA=0", t);
      next_ta += playout.ta_every;
    }
    if (t >= next_status) {
      command("STATUS", t);
      next_status += playout.status_every;
    }
    if (const UploadKind kind = schedule.Next(At(t)); kind != UploadKind::kNone) {
      if (now_rules && kind == UploadKind::kPlain && last_loaded && text_now() == *last_loaded) {
        schedule.Skipped();
        ++figures.skipped;
        ta_waiting.clear();
      } else {
        schedule.Started(kind, At(t));
        in_flight = text_now();
        load_ends =
            t + (kind == UploadKind::kClockTime ? kClockTimeLoadSeconds : kPlainLoadSeconds);
        (kind == UploadKind::kClockTime ? figures.clock_loads : figures.plain_loads) += 1;
        for (double asked : ta_waiting) figures.ta_waits.push_back(t - asked);
        ta_waiting.clear();
      }
      continue;  // anything else due at t
    }
    double next = std::min({next_title, next_ta, next_status, next_minute, load_ends});
    if (const auto wake = schedule.WakeAt(At(t))) {
      // To the next whole millisecond, so that the model's clock never stops short of it.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - ScheduleTime{});
      next = std::min(next, static_cast<double>(ms.count()) / 1000);
    }
    t = std::max(next, t + 1e-6);
  }
  return figures;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Print(const Playout& playout) {
  char gaps[32];
  if (playout.gap_min == playout.gap_max) {
    std::snprintf(gaps, sizeof gaps, "%.0f", playout.gap_min);
  } else {
    std::snprintf(gaps, sizeof gaps, "%.0f-%.0f", playout.gap_min, playout.gap_max);
  }
  std::printf("\n%s:\n  %.0f min, a command every %s s (%.0f%% new titles)", playout.name,
              playout.duration / 60, gaps, playout.new_title_share * 100);
  if (playout.ta_every > 0) std::printf(", TA on or off every %.0f s", playout.ta_every);
  if (playout.status_every > 0) std::printf(", STATUS every %.0f s", playout.status_every);
  std::printf("\n  %-36s %3s %8s %8s %8s %12s %9s\n", "rules", "CT", "loads", "CT loads", "skipped",
              "writes/year", "TA wait");
  for (const Rules rules : {Rules::kEveryCommandLoads, Rules::kUnchangedSkippedTrafficFirst}) {
    for (const bool clock_time : {false, true}) {
      Figures sum;
      std::vector<double> waits;
      for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        const Figures run = Run(playout, rules, clock_time, seed);
        sum.plain_loads += run.plain_loads / kSeeds;
        sum.clock_loads += run.clock_loads / kSeeds;
        sum.skipped += run.skipped / kSeeds;
        sum.duration = run.duration;
        waits.insert(waits.end(), run.ta_waits.begin(), run.ta_waits.end());
      }
      char wait[32] = "-";
      if (!waits.empty()) std::snprintf(wait, sizeof wait, "%.1f s", Median(waits));
      std::printf("  %-36s %3s %8.1f %8.1f %8.1f %12.0f %9s\n",
                  rules == Rules::kEveryCommandLoads ? "every command loads, TA waits"
                                                     : "unchanged skipped, traffic first",
                  clock_time ? "on" : "off", sum.plain_loads, sum.clock_loads, sum.skipped,
                  sum.PerYear(), wait);
    }
  }
}

}  // namespace

int main() {
  std::printf(
      "Writes of each encoder memory page per year (a load writes each of the 17 pages once, "
      "a clock-time load twice);\nthe default --min-upload-interval of %d s, loads of %.1f s "
      "(%.1f s with clock time), the mean of %d seeds;\nTA wait: median time from a TA "
      "command to the start of the load that sends it.\n",
      zefr::kDefaultMinUploadInterval, kPlainLoadSeconds, kClockTimeLoadSeconds, kSeeds);
  const Playout playouts[] = {
      {"The playout run", 12 * 60, 3, 8, 0.5, 90, 30},
      {"A typical playout, one song every 3-4 minutes", 24 * 3600, 180, 240, 1, 0, 0},
      {"A playout that sends its now playing every 30 s, a new song every 3-4 minutes", 24 * 3600,
       30, 30, 1.0 / 7, 0, 0},
      {"Commands faster than the spacing, all new: the most it can write", 12 * 60, 1, 1, 1, 0, 0},
  };
  for (const Playout& playout : playouts) Print(playout);
  std::printf("\nRated endurance of common serial EEPROMs: about 1000000 writes per page.\n");
  return 0;
}
