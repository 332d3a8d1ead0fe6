/*
 * Records one page write through the simulated encoder as a waveform file, then decodes that file
 * independently of the code that wrote it. The link owns the trace, so the file is read only after
 * the link's block has ended. The header is compared as text; changes() turns the rest into timed
 * level changes, and the test replays these as bus starts, stops and bits to compare with the page
 * sent.
 */
#include "port/vcd.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link_fakes.h"
#include "port/sim_link.h"
#include "wire/bus.h"
#include "wire/timing.h"

namespace vornik {
namespace {

using namespace std::chrono_literals;

struct Change {
  long long time;
  char wire;
  int level;
};

// The value changes after the initial values, in file order.
std::vector<Change> changes(const std::string& text) {
  std::vector<Change> out;
  const std::string initial = "$dumpvars\n1!\n1\"\n0#\n$end\n";
  // The text must contain the initial block; reading starts just after it, so the initial levels
  // are not reported as changes.
  std::istringstream in(text.substr(text.find(initial) + initial.size()));
  std::string line;
  long long time = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '$') continue;
    // A leading # marks a time, which holds for the changes up to the next one. A change of the
    // ready wire has its # second, as in "1#", so the two cannot be confused.
    if (line[0] == '#') {
      time = std::stoll(line.substr(1));
    } else if (line.size() == 2) {
      out.push_back({time, line[1], line[0] - '0'});
    }
  }
  return out;
}

TEST(VcdTrace, ShowsThePageWriteWithTheMemorysAcknowledges) {
  ScratchDir dir;
  const std::string path = (dir / "trace.vcd").string();
  PsImage ps{};
  ps[0] = 1;
  ps[7] = 1;
  std::ostringstream diagnostics;
  {
    SimLink link({}, 20ms, std::make_unique<VcdTrace>(path, VcdTrace::Clock::now()), diagnostics);
    write_page(link, 888, step_bound(0), 0, 0, ps);
    // The ready line is set for 20 ms / 20 = 1 ms, so it has cleared before the status read.
    std::this_thread::sleep_for(2ms);
    link.read_status(0);
  }
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The header written out apart from the code, as a waveform viewer reads it.
  EXPECT_EQ(text.rfind("$version vornik encoder link $end\n"
                       "$timescale 1 ns $end\n"
                       "$scope module encoder $end\n"
                       "$var wire 1 ! scl $end\n"
                       "$var wire 1 \" sda $end\n"
                       "$var wire 1 # ready $end\n"
                       "$upscope $end\n"
                       "$enddefinitions $end\n"
                       "#0\n"
                       "$dumpvars\n1!\n1\"\n0#\n$end\n",
                       0),
            0u);

  // Replay the wires: a bit is the data level at a rising clock edge.
  int scl = 1, sda = 1;
  long long last = 0;
  std::vector<int> bits;
  std::vector<int> ready;
  int starts = 0, stops = 0;
  for (const Change& c : changes(text)) {
    ASSERT_GE(c.time, last);
    last = c.time;
    if (c.wire == '!') {
      // The level is taken from the last data change, so data must settle before the clock rises.
      if (c.level == 1 && scl == 0) bits.push_back(sda);
      scl = c.level;
    } else if (c.wire == '"') {
      // Data moving while the clock is high is no bit: a fall is a start, a rise a stop.
      if (scl == 1) (c.level == 0 ? starts : stops) += 1;
      sda = c.level;
    } else if (c.wire == '#') {
      ready.push_back(c.level);
    }
  }
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 1);
  // Control byte, word address and 16 data bytes take nine clocks each, the ninth for the
  // acknowledge. The last rising edge belongs to the stop, so there are 163 in all.
  ASSERT_EQ(bits.size(), 9u + 9 + 16 * 9 + 1);
  for (std::size_t ack = 8; ack < bits.size() - 1; ack += 9) {
    EXPECT_EQ(bits[ack], 0) << "the memory holds the data line low for bit " << ack;
  }
  EXPECT_EQ(std::vector<int>(bits.begin(), bits.begin() + 8),
            (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 0}));
  // The first data byte begins after two groups of nine. Cells 0 and 7 were set, and cell 0 goes
  // out first.
  EXPECT_EQ(std::vector<int>(bits.begin() + 18, bits.begin() + 26),
            (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1}));
  // The ready line: set at the start, clear after the first group (1 ms).
  ASSERT_GE(ready.size(), 2u);
  // The initial level is 0, so a line set from the start appears as a change to 1.
  EXPECT_EQ(ready[0], 1);
  EXPECT_EQ(ready[1], 0);
}

}  // namespace
}  // namespace vornik
