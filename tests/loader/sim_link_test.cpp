/*
 * Drives the simulated encoder link with whole loads and with single bus writes, then checks its
 * memory, its fault counts and its memory file. The link reads the file when it is built and
 * passes data writes to a model of the serial memory. A changed memory goes back to the file when
 * a status read begins a wait, on close, or at the end of the link's life, so the tests depend on
 * when they look at the file. Bus steps are timed on the real steady clock, so writes must be
 * paced, while the ready line follows from the time since the link's start.
 */
#include "port/sim_link.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "link_fakes.h"
#include "wire/bus.h"
#include "wire/timing.h"

namespace vornik {
namespace {

using namespace std::chrono_literals;

// A file that is missing reads as an empty string, so a test that must tell the two apart checks
// the size or the existence itself.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before a
  // link opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Byte a of an image: cells 8a to 8a + 7, the first in the most significant bit.
template <std::size_t N>
int image_byte(const std::array<Cell, N>& image, std::size_t a) {
  int value = 0;
  // Cells 1 0 1 1 0 0 0 0 give 176. The result stays an int from 0 to 255, so it compares directly
  // with the unsigned bytes of the memory.
  for (std::size_t i = 0; i < 8; ++i) value = value * 2 + (image[8 * a + i] == 1 ? 1 : 0);
  return value;
}

TEST(SimLink, ALoadPutsPsIntoBytes0To63AndRtInto256To463) {
  ScratchDir dir;
  const auto file = dir / "encoder.eep";
  std::string before(512, '\0');
  // Neighbouring bytes differ (3, 10, 17 and so on), so a byte outside the images that is lost or
  // shifted shows up.
  for (int i = 0; i < 512; ++i) before[i] = static_cast<char>(i * 7 + 3);
  write_all(file, before);

  PsImage ps{};
  RtImage rt{};
  // The cells from 416 on stay 0, so bytes 52 to 63 are expected to become 0 and not to keep their
  // old values: the load writes the whole of the image's 64 bytes.
  for (std::size_t i = 0; i < 416; ++i) ps[i] = (i * 5 + i / 3) % 2;
  for (std::size_t i = 0; i < rt.size(); ++i) rt[i] = (i * 11 + i / 7) % 3 == 0;
  std::ostringstream diagnostics;
  {
    // The link lives in a scope of its own because its end is what saves the memory; the file is
    // compared before and after that.
    SimLink link(file, kEncoderCycle, nullptr, diagnostics);
    load_images(link, 888, step_bound(0), ps, rt);
    const auto& memory = link.eeprom().memory();
    for (std::size_t a = 0; a < 512; ++a) {
      int expected = static_cast<unsigned char>(before[a]);
      if (a < 64) expected = image_byte(ps, a);
      if (a >= 256 && a < 464) expected = image_byte(rt, a - 256);
      ASSERT_EQ(memory[a], expected) << "byte " << a;
    }
    EXPECT_EQ(link.eeprom().faults().total(), 0);
    EXPECT_EQ(read_all(file), before) << "kept when the run ends";
  }
  EXPECT_EQ(diagnostics.str(), "");
  const std::string after = read_all(file);
  ASSERT_EQ(after.size(), 512u);
  EXPECT_EQ(after[0], static_cast<char>(image_byte(ps, 0)));
  EXPECT_EQ(after.substr(64, 192), before.substr(64, 192));
  // Byte 300 of the memory is byte 300 - 256 = 44 of the second image.
  EXPECT_EQ(after[300], static_cast<char>(image_byte(rt, 44)));
  // Nothing else is left in the directory: the new file replaced the old one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);

  SimLink again(file, kEncoderCycle, nullptr, diagnostics);
  EXPECT_EQ(std::string(again.eeprom().memory().begin(), again.eeprom().memory().end()), after);
}

// The smallest count there is, 0 (a step bound of a single increment): the
// steps still last 10 us from write to write, and no timing rule is broken.
TEST(SimLink, ALoadAtTheSmallestCountKeepsTheStepFloor) {
  PsImage ps{};
  RtImage rt{};
  for (std::size_t i = 0; i < 416; ++i) ps[i] = i % 3 == 0;
  for (std::size_t i = 0; i < rt.size(); ++i) rt[i] = i % 2;
  std::ostringstream diagnostics;
  // Notes when each write reached the memory.
  struct Timed : Link {
    SimLink& sim;
    std::vector<std::chrono::steady_clock::time_point> times;
    explicit Timed(SimLink& to) : sim(to) {}
    void write_data(std::uint16_t port, std::uint8_t value) override {
      // The time is taken before the write is passed on, so a gap runs from the start of one write
      // to the start of the next.
      times.push_back(std::chrono::steady_clock::now());
      sim.write_data(port, value);
    }
    std::uint8_t read_status(std::uint16_t printer) override { return sim.read_status(printer); }
  };
  SimLink sim({}, kEncoderCycle, nullptr, diagnostics);
  Timed link(sim);
  load_images(link, 888, step_bound(0), ps, rt);
  EXPECT_EQ(sim.eeprom().faults().total(), 0) << fault_line(sim.eeprom().faults());
  for (std::size_t a = 0; a < 64; ++a) ASSERT_EQ(sim.eeprom().memory()[a], image_byte(ps, a));
  for (std::size_t a = 0; a < 208; ++a) {
    ASSERT_EQ(sim.eeprom().memory()[256 + a], image_byte(rt, a));
  }
  // The images fill 64 + 208 = 272 bytes, which is 17 pages of 16; one more write follows the last
  // page. The count also shows that the loop below looks at a complete load.
  ASSERT_EQ(link.times.size(), 17u * kPageWrites + 1);
  for (std::size_t i = 1; i < link.times.size(); ++i) {
    ASSERT_GE(link.times[i] - link.times[i - 1], kStepFloor) << "write " << i;
  }
}

TEST(SimLink, AMemoryNeverWrittenIsErasedAndNotSaved) {
  ScratchDir dir;
  const auto file = dir / "encoder.eep";
  std::ostringstream diagnostics;
  {
    SimLink link(file, kEncoderCycle, nullptr, diagnostics);
    for (std::uint8_t byte : link.eeprom().memory()) ASSERT_EQ(byte, 0xFF);
    // Neither a write that only sets the bus lines nor the status read, which would save a changed
    // memory, may create the file.
    link.write_data(888, 0);
    link.read_status(0);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(diagnostics.str(), "");
}

TEST(SimLink, RefusesAMemoryFileOfAnotherSize) {
  ScratchDir dir;
  std::ostringstream diagnostics;
  // The sizes next to 512 catch a check that is off by one. An empty file is refused too, unlike a
  // missing one, which stands for an erased memory.
  for (std::size_t size : {0u, 511u, 513u, 4096u}) {
    const auto file = dir / "encoder.eep";
    write_all(file, std::string(size, 'x'));
    try {
      SimLink link(file, kEncoderCycle, nullptr, diagnostics);
      ADD_FAILURE() << size << " bytes accepted";
    } catch (const LinkError& e) {
      EXPECT_EQ(std::string(e.what()),
                file.string() + ": is not a memory image of exactly 512 bytes");
    }
    EXPECT_EQ(read_all(file), std::string(size, 'x')) << "left as it was";
  }
}

TEST(SimLink, ReportsFaultsInOneLineAtTheEnd) {
  std::ostringstream diagnostics;
  {
    SimLink link({}, kEncoderCycle, nullptr, diagnostics);
    // Paced as the loader paces them, so that no step is too short.
    const auto put = [&](int value) {
      link.write_data(888, static_cast<std::uint8_t>(value));
      // The wait starts from a time taken after the write, so each step lasts its full length
      // however long the write itself took.
      step_delay(step_bound(0), std::chrono::steady_clock::now());
    };
    // A control byte for another device: not acknowledged, the rest ignored until the stop.
    for (int value : {0, 64, 96}) put(value);
    // Value 64 pulls the data line low and 32 the clock; 0 leaves both high. The writes before
    // this made a start, data falling under a high clock. The bits are 1011 0000, and the ninth, a
    // 1, releases the data line for the acknowledgement.
    for (int bit : {1, 0, 1, 1, 0, 0, 0, 0, 1}) {
      const int data = bit ? 0 : 64;
      // Data changes only while the clock is low; a change under a high clock would be a start or
      // a stop.
      for (int value : {data | 32, data, data | 32}) put(value);
    }
    // One more clock pulse, then a stop: data rises from 64 to 0 with the clock high. The device
    // is ignoring the bus by now, so this does not count as a stop inside a byte.
    for (int value : {32, 0, 32, 96, 64, 0}) put(value);
  }
  EXPECT_EQ(diagnostics.str(),
            "vornik: simulated encoder: 1 bus protocol faults: 0 data changes with the clock "
            "high, 0 starts inside the write cycle, 1 bytes not acknowledged, 0 stops inside a "
            "byte\n");
}

TEST(SimLink, TheFaultLineNamesTheTimingRuleAndThePage) {
  using Timing = SerialEeprom::Timing;
  SerialEeprom::Faults f;
  f.timing[static_cast<std::size_t>(Timing::clock_low)] = 3;
  f.timing[static_cast<std::size_t>(Timing::stop_setup)] = 1;
  // Pages not written are reported but not added to the total, which is 3 + 1 = 4 here.
  f.pages_mistimed = 2;
  f.first_timing =
      SerialEeprom::TimingBreach{Timing::clock_low, std::chrono::nanoseconds(2950), 1, 12};
  EXPECT_EQ(fault_line(f),
            "vornik: simulated encoder: 4 bus protocol faults: 0 data changes with the clock "
            "high, 0 starts inside the write cycle, 0 bytes not acknowledged, 0 stops inside a "
            "byte, 4 timing breaches (3 clock low below 4.700 us, 1 stop set-up below 4.000 us), "
            "the first clock low 2.950 us in block 1 page 12, 2 pages not written");
  // A page of -1 means that the breach came before the word address was known, so the line names
  // only the block.
  f.first_timing->page = -1;
  EXPECT_NE(fault_line(f).find("the first clock low 2.950 us in block 1 before the word address"),
            std::string::npos);
  // With no block known either, the breach is placed before the control byte.
  f.first_timing->block = -1;
  EXPECT_NE(fault_line(f).find("the first clock low 2.950 us before a control byte"),
            std::string::npos);
}

TEST(SimLink, ReadyLineIsSetForTheFirstGroupOfEveryCycle) {
  std::ostringstream diagnostics;
  SimLink link({}, kEncoderCycle, nullptr, diagnostics);
  EXPECT_EQ(kEncoderCycle.count(), 1'751'578'947);  // 2080 bits at 1187.5 bit/s
  const auto start = link.start();
  // The cycle is 20 groups of 2080 / 20 = 104 bits. The ready line is set from the start of a
  // cycle up to, but not including, the end of its first group, hence the cases 1 ns to either
  // side.
  const auto group = kEncoderCycle / 20;
  struct Case {
    std::chrono::nanoseconds at;
    bool ready;
  };
  for (Case c :
       {Case{0ns, true}, Case{group - 1ns, true}, Case{group, false},
        Case{kEncoderCycle - 1ns, false}, Case{kEncoderCycle, true},
        Case{3 * kEncoderCycle + group / 2, true}, Case{3 * kEncoderCycle + group, false}}) {
    // The moment is passed in, so cycles far ahead are checked without waiting for them.
    EXPECT_EQ(link.ready_at(start + c.at), c.ready) << c.at.count() << " ns";
  }
  // The ready bit is masked out because it depends on how much time has passed by now.
  EXPECT_EQ(link.read_status(7) & ~kReadyBit, 0x90);
}

// Passes status reads through and keeps what they answered.
class StatusLog : public Link {
 public:
  explicit StatusLog(Link& link) : link_(link) {}
  void write_data(std::uint16_t port, std::uint8_t value) override {
    link_.write_data(port, value);
  }
  std::uint8_t read_status(std::uint16_t printer) override {
    ready.push_back((link_.read_status(printer) & kReadyBit) != 0);
    // Hands on the ready bit alone, so the wait under test has no other status bits to go by.
    return ready.back() ? kReadyBit : 0;
  }
  std::vector<bool> ready;

 private:
  Link& link_;
};

TEST(SimLink, CekaniReturnsAtAClearToSetEdgeOfTheReadyLine) {
  std::ostringstream diagnostics;
  // A cycle of 4 ms keeps the line set for 200 us and brings an edge soon, where the real cycle
  // would take 1.75 s.
  SimLink sim({}, 4ms, nullptr, diagnostics);
  RecordingLink idle;
  // No key ever arrives, so only the ready line can end the wait. The idle link is there just to
  // give the keyboard a count of reads.
  ScriptedKeyboard keys(idle, {});
  // The second wait begins right after an edge, when the line may still be set: it has to see the
  // line clear before it accepts it as set.
  for (int pass = 0; pass < 2; ++pass) {
    StatusLog log(sim);
    cekani(log, keys, 0);
    ASSERT_GE(log.ready.size(), 2u);
    EXPECT_TRUE(log.ready.back());
    EXPECT_FALSE(log.ready[log.ready.size() - 2]);
  }
}

// A clock-time load writes the memory twice, with a wait for the ready line
// between: the first pass's memory is kept as soon as the wait begins, so that
// the encoder's memory file holds what the encoder plays until the second pass.
TEST(SimLink, ThePassBeforeAWaitIsKeptWhenTheWaitBegins) {
  ScratchDir dir;
  const auto file = dir / "encoder.eep";
  write_all(file, std::string(512, '\0'));
  PsImage ps{};
  RtImage rt{};
  for (std::size_t i = 0; i < ps.size(); ++i) ps[i] = i % 3 == 0;
  std::ostringstream diagnostics;
  SimLink link(file, kEncoderCycle, nullptr, diagnostics);
  link.read_status(0);
  EXPECT_EQ(read_all(file), std::string(512, '\0')) << "nothing written yet, nothing saved";
  load_images(link, 888, step_bound(0), ps, rt);
  link.read_status(0);
  // This refers to the link's own memory and not to a copy, so after the second load it shows the
  // new contents while the file still has the old.
  const auto& memory = link.eeprom().memory();
  EXPECT_EQ(read_all(file), std::string(memory.begin(), memory.end()));

  // A different pattern, so that the two passes can be told apart: the first byte goes from 146 to
  // 132.
  for (std::size_t i = 0; i < ps.size(); ++i) ps[i] = i % 5 == 0;
  load_images(link, 888, step_bound(0), ps, rt);
  EXPECT_NE(read_all(file), std::string(memory.begin(), memory.end())) << "not before the look";
  link.close();
  EXPECT_EQ(read_all(file), std::string(memory.begin(), memory.end()));
  EXPECT_EQ(diagnostics.str(), "");
}

TEST(SimLink, CloseReportsAMemoryThatCannotBeSaved) {
  ScratchDir dir;
  std::ostringstream diagnostics;
  SimLink link(dir / "sub" / "encoder.eep", kEncoderCycle, nullptr, diagnostics);
  PsImage ps{};
  RtImage rt{};
  // The load is needed for the failure: a memory that was never written is not saved, and close
  // would have nothing to report.
  load_images(link, 888, step_bound(0), ps, rt);
  EXPECT_THROW(link.close(), LinkError);
  EXPECT_NO_THROW(link.close()) << "closed once";
  EXPECT_EQ(diagnostics.str(), "") << "reported by the caller, not twice";
}

TEST(SimLink, SaveLeavesTheOldFileWhenItCannotWrite) {
  ScratchDir dir;
  const auto file = dir / "sub" / "encoder.eep";  // no such directory
  SerialEeprom::Memory memory{};
  EXPECT_THROW(save_memory(file, memory), LinkError);
  // The missing directory is not created on the way to the error.
  EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
}

}  // namespace
}  // namespace vornik
