// Whole loads on the simulated encoder, timed on the monotonic clock: the
// calibrated step against its model and against the 10 us floor (the shortest
// step and the share below 10 us), the page waits, and the load against its
// model. Prints figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <numeric>
#include <vector>

#include "data/images.h"
#include "port/sim_link.h"
#include "wire/bus.h"
#include "wire/timing.h"

namespace {

using Clock = std::chrono::steady_clock;
using vornik::Link;

// Passes every write on and notes when it was made.
class TimedLink : public Link {
 public:
  explicit TimedLink(Link& link) : link_(link) { times.reserve(20'000); }
  void write_data(std::uint16_t port, std::uint8_t value) override {
    link_.write_data(port, value);
    times.push_back(Clock::now());
  }
  std::uint8_t read_status(std::uint16_t printer) override { return link_.read_status(printer); }
  std::vector<Clock::time_point> times;

 private:
  Link& link_;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int loads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::int32_t bound = vornik::speed(stdout, [] { return std::time(nullptr); });
  std::printf("\n");
  const std::int32_t count = (bound - vornik::kCounterStart) / 2;
  if (count == 0) {
    std::printf("batch count 0: no model to compare with\n");
    return 0;
  }

  vornik::PsImage ps{};
  vornik::RtImage rt{};
  for (std::size_t i = 0; i < ps.size(); ++i) ps[i] = (i * 7 + i / 5) % 2;
  for (std::size_t i = 0; i < rt.size(); ++i) rt[i] = (i * 3 + i / 11) % 2;

  vornik::SimLink sim({}, vornik::kEncoderCycle, nullptr, std::cerr);
  constexpr std::size_t kPages = vornik::kPsPages + vornik::kRtPages;
  constexpr std::size_t kWrites = vornik::kPageWrites;
  double step_time = 0;
  std::size_t steps = 0;
  double shortest_step = 1e9;
  std::size_t below_floor = 0;
  const double floor = std::chrono::duration<double>(vornik::kStepFloor).count();
  std::vector<double> waits;
  std::vector<double> whole;
  // How fast the counting loop runs beside each load: a machine whose speed
  // drifts after the calibration moves the step off its model.
  std::vector<double> increments;
  const auto time_increments = [&] {
    const Clock::time_point before = Clock::now();
    for (int i = 0; i < 100; ++i) vornik::count_up(vornik::kBatchBound);
    increments.push_back(seconds(Clock::now() - before) / (100 * 200'001.0));
  };
  for (int load = 0; load < loads; ++load) {
    time_increments();
    TimedLink link(sim);
    const Clock::time_point start = Clock::now();
    vornik::load_images(link, 888, bound, ps, rt);
    whole.push_back(seconds(Clock::now() - start));
    const auto& t = link.times;
    for (std::size_t page = 0; page < kPages; ++page) {
      const std::size_t first = page * kWrites;
      const std::size_t last = first + kWrites - 1;
      // From each write to the next inside the page: one write and one step.
      step_time += seconds(t[last] - t[first]);
      steps += kWrites - 1;
      for (std::size_t i = first; i < last; ++i) {
        const double one = seconds(t[i + 1] - t[i]);
        shortest_step = std::min(shortest_step, one);
        if (one < floor) ++below_floor;
      }
      // From the page's stop to the next write: one step and the write-cycle wait.
      waits.push_back(seconds(t[last + 1] - t[last]));
    }
  }
  time_increments();
  std::sort(waits.begin(), waits.end());
  std::sort(increments.begin(), increments.end());
  const double increment_calibrated = 1.0 / (200'001.0 * count);
  const double step = step_time / static_cast<double>(steps);
  const double counted_step = (2.0 * count + 1) / (200'001.0 * count);
  // The count sizes the loop; the floor holds every step to at least 10 us.
  const double model_step = std::max(counted_step, floor);
  const double model_load = kPages * (kWrites * model_step + 0.011);
  const double load =
      std::accumulate(whole.begin(), whole.end(), 0.0) / static_cast<double>(whole.size());
  std::printf("loads on the simulated encoder: %d (%zu page waits)\n", loads, waits.size());
  std::printf("batch count:              %d\n", static_cast<int>(count));
  std::printf("mean step:                %.3f us measured, %.3f us model, ratio %.3f\n", step * 1e6,
              model_step * 1e6, step / model_step);
  std::printf("counted step:             %.3f us (the counting loop alone)\n", counted_step * 1e6);
  std::printf("shortest step:            %.3f us; %zu of %zu steps below 10 us (%.3f %%)\n",
              shortest_step * 1e6, below_floor, steps,
              100.0 * static_cast<double>(below_floor) / static_cast<double>(steps));
  std::printf("page wait (one step in):  shortest %.3f ms, median %.3f ms, longest %.3f ms\n",
              waits.front() * 1e3, waits[waits.size() / 2] * 1e3, waits.back() * 1e3);
  std::printf("whole load (mean):        %.1f ms measured, %.1f ms model, ratio %.3f\n", load * 1e3,
              model_load * 1e3, load / model_load);
  std::printf(
      "counting loop:            %.4f ns an increment in the calibration, %.4f to %.4f ns "
      "between the loads\n",
      increment_calibrated * 1e9, increments.front() * 1e9, increments.back() * 1e9);
  std::printf(
      "targets: no step below 10 us, step ratio 0.85 to 1.15, no wait below 11.0 ms, median "
      "below 11.5 ms, load ratio 0.90 to 1.10\n");
  return 0;
}
