#include "port/eeprom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/wiring.h"

namespace vornik {
namespace {

using Clock = SerialEeprom::Clock;
using namespace std::chrono_literals;

SerialEeprom::Memory erased() {
  SerialEeprom::Memory memory;
  memory.fill(0xFF);
  return memory;
}

// A bus master for the tests, on the port coding of the loader (port/wiring.h), 10 us a write.
struct Master {
  SerialEeprom& memory;
  Clock::time_point now{};
  // Writes `short_from` to `short_to` (counted from 0) come `short_gap` after
  // the write before them instead of 10 us.
  int writes = 0;
  int short_from = -1, short_to = -1;
  std::chrono::nanoseconds short_gap{};

  void put(int value) {
    now += writes >= short_from && writes <= short_to ? short_gap : 10us;
    ++writes;
    const BusLines lines = bus_lines(static_cast<std::uint8_t>(value));
    memory.drive(now, lines.clock, lines.data);
  }
  void start() {  // assert: bus idle on entry, clock low on exit
    put(0);
    put(64);
    put(96);
  }
  void bit(bool one) {
    const int data = one ? 0 : 64;
    put(data | 32);
    put(data);
    put(data | 32);
  }
  // Sends a byte and clocks its acknowledge; true when the memory pulled the data line low.
  bool byte(int value) {
    for (int i = 7; i >= 0; --i) bit(((value >> i) & 1) != 0);
    put(32);
    put(0);
    const bool acknowledged = !memory.sda();
    put(32);
    return acknowledged;
  }
  void stop() {
    put(96);
    put(64);
    put(0);
  }
  void page(int control, int address, const std::vector<int>& bytes) {
    start();
    byte(control);
    byte(address);
    for (int b : bytes) byte(b);
    stop();
    now += 6ms;
  }
};

TEST(SerialEeprom, AcknowledgesAndWritesAPageIntoTheAddressedBlock) {
  SerialEeprom memory(erased());
  Master master{memory};
  master.start();
  EXPECT_TRUE(master.byte(0xA2));
  EXPECT_TRUE(master.byte(0x30));
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(master.byte(i + 1));
  master.stop();
  EXPECT_TRUE(memory.written());
  EXPECT_EQ(memory.faults().total(), 0);
  for (int i = 0; i < 512; ++i) {
    const int expected = i >= 256 + 0x30 && i < 256 + 0x40 ? i - 256 - 0x30 + 1 : 0xFF;
    ASSERT_EQ(memory.memory()[i], expected) << "byte " << i;
  }
}

TEST(SerialEeprom, APageWriteWrapsInsideItsPage) {
  SerialEeprom memory(erased());
  Master master{memory};
  std::vector<int> bytes;
  for (int i = 0; i < 20; ++i) bytes.push_back(0x40 + i);
  master.page(0xA0, 0x1C, bytes);
  const auto& m = memory.memory();
  // Offsets 12 to 15 take bytes 0 to 3, then 0 to 11 bytes 4 to 15, then
  // 12 to 15 again bytes 16 to 19.
  for (int offset = 0; offset < 12; ++offset) EXPECT_EQ(m[0x10 + offset], 0x40 + 4 + offset);
  for (int offset = 12; offset < 16; ++offset) EXPECT_EQ(m[0x10 + offset], 0x40 + offset + 4);
  EXPECT_EQ(m[0x0F], 0xFF);
  EXPECT_EQ(m[0x20], 0xFF);
  EXPECT_EQ(memory.faults().total(), 0);
}

TEST(SerialEeprom, BytesNotSentKeepTheirValue) {
  SerialEeprom memory(erased());
  Master master{memory};
  master.page(0xA0, 0x05, {0x11, 0x22});
  EXPECT_EQ(memory.memory()[0x04], 0xFF);
  EXPECT_EQ(memory.memory()[0x05], 0x11);
  EXPECT_EQ(memory.memory()[0x06], 0x22);
  EXPECT_EQ(memory.memory()[0x07], 0xFF);
}

TEST(SerialEeprom, IgnoresTheBusDuringTheWriteCycle) {
  SerialEeprom memory(erased());
  Master master{memory};
  master.start();
  master.byte(0xA0);
  master.byte(0x00);
  master.byte(0x12);
  master.stop();
  master.start();  // well inside the 5 ms
  EXPECT_FALSE(master.byte(0xA0));
  master.byte(0x00);
  master.byte(0x34);
  master.stop();
  EXPECT_EQ(memory.memory()[0], 0x12);
  EXPECT_EQ(memory.faults().start_while_busy, 1);
  EXPECT_EQ(memory.faults().total(), 1);
  master.now += 6ms;
  master.page(0xA0, 0x00, {0x56});
  EXPECT_EQ(memory.memory()[0], 0x56);
}

struct FaultCase {
  std::string name;
  void (*drive)(Master&);
  SerialEeprom::Faults expected;
  bool memory_written;
};

TEST(SerialEeprom, CountsEveryBreachOfTheProtocol) {
  const FaultCase cases[] = {
      {"clean page write",
       [](Master& m) {
         m.page(0xA0, 0, {1, 2});
       },
       {},
       true},
      {"address only sets the pointer",
       [](Master& m) {
         m.start();
         m.byte(0xA0);
         m.byte(0x10);
         m.stop();
       },
       {},
       false},
      {"stop inside the control byte",
       [](Master& m) {
         m.start();
         m.bit(true);
         m.bit(false);
         m.put(96);
         m.put(64);  // clock high, data low
         m.put(0);   // data rises: a stop inside the byte
       },
       {0, 0, 0, 1},
       false},
      {"data falls with the clock high inside a byte",
       [](Master& m) {
         m.start();
         m.byte(0xA0);
         m.bit(true);
         m.put(32);
         m.put(0);
         m.put(64);  // data falls with the clock high
         m.put(96);
         m.stop();
       },
       {1, 0, 0, 0},
       false},
      {"both lines at once",
       [](Master& m) {
         m.start();
         m.byte(0xA0);
         m.put(96);
         m.put(0);  // clock and data rise together
         m.put(32);
       },
       {1, 0, 0, 0},
       false},
      {"another device type", [](Master& m) { m.page(0xB0, 0, {1}); }, {0, 0, 1, 0}, false},
      {"a read", [](Master& m) { m.page(0xA1, 0, {1}); }, {0, 0, 1, 0}, false},
      {"chip-select bits set", [](Master& m) { m.page(0xA4, 0, {1}); }, {0, 0, 1, 0}, false},
      {"stop inside a data byte",
       [](Master& m) {
         m.start();
         m.byte(0xA0);
         m.byte(0x00);
         m.byte(0x77);
         m.bit(true);
         m.stop();
       },
       {0, 0, 0, 1},
       false},
      // The memory holds the data line low for its acknowledge: no stop.
      {"stop in the acknowledge slot",
       [](Master& m) {
         m.start();
         m.byte(0xA0);
         m.byte(0x00);
         for (int i = 0; i < 8; ++i) m.bit(true);
         m.stop();
       },
       {},
       false},
      {"repeated start between bytes",
       [](Master& m) {
         m.start();
         m.byte(0xA0);
         m.byte(0x00);
         m.put(32);
         m.put(0);
         m.put(64);  // data falls with the clock high: a start
         m.put(96);
         m.byte(0xA0);
         m.byte(0x20);
         m.byte(0x99);
         m.stop();
       },
       {},
       true},
      {"page write too soon after another",
       [](Master& m) {
         m.page(0xA0, 0, {1});
         m.now -= 5ms;
         m.page(0xA0, 0x10, {2});
       },
       {0, 1, 0, 0},
       true},
  };
  for (const FaultCase& c : cases) {
    SerialEeprom memory(erased());
    Master master{memory};
    c.drive(master);
    const SerialEeprom::Faults& f = memory.faults();
    EXPECT_EQ(f.data_while_clock_high, c.expected.data_while_clock_high) << c.name;
    EXPECT_EQ(f.start_while_busy, c.expected.start_while_busy) << c.name;
    EXPECT_EQ(f.not_acknowledged, c.expected.not_acknowledged) << c.name;
    EXPECT_EQ(f.stop_inside_byte, c.expected.stop_inside_byte) << c.name;
    EXPECT_EQ(memory.written(), c.memory_written) << c.name;
  }
}

struct TimingCase {
  std::string name;
  int short_from, short_to;
  std::chrono::nanoseconds gap;
  void (*before)(Master&);  // what goes on the bus before the page write
  SerialEeprom::Timing rule;
};

// Writes of a page write here, counted from its first: start 0 to 2, control
// byte 3 to 29, word address 30 to 56, sixteen data bytes 57 to 488, stop 489
// to 491 (the clock rises at 490, the data at 491).
TEST(SerialEeprom, APageWithAStepBelowTheMinimumIsNotWritten) {
  using Timing = SerialEeprom::Timing;
  const auto nothing = [](Master&) {};
  // A transfer that sets the address pointer only: a stop without a write cycle.
  const auto pointer_only = [](Master& m) {
    m.start();
    m.byte(0xA2);
    m.byte(0x30);
    m.stop();
  };
  // The same without the stop, then the clock high again for a repeated start.
  const auto no_stop = [](Master& m) {
    m.start();
    m.byte(0xA2);
    m.byte(0x30);
    m.put(32);
    m.put(0);
  };
  const TimingCase cases[] = {
      {"start hold 3.9 us", 2, 2, 3900ns, nothing, Timing::start_hold},
      {"clock high 3.9 us", 5, 5, 3900ns, nothing, Timing::clock_high},
      // the clock falls at write 8 and rises at 10
      {"clock low 4.6 us", 9, 10, 2300ns, nothing, Timing::clock_low},
      {"stop set-up 3.9 us", 491, 491, 3900ns, nothing, Timing::stop_setup},
      // the start is write 1: 4.6 us after the stop before it
      {"bus free 4.6 us", 0, 1, 2300ns, pointer_only, Timing::bus_free},
      // a repeated start, with the clock already high: data falls 4.6 us after it rose
      {"start set-up 4.6 us", 0, 0, 4600ns, no_stop, Timing::start_setup},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    SerialEeprom memory(erased());
    Master master{memory};
    master.short_gap = c.gap;
    c.before(master);
    master.short_from = master.writes + c.short_from;
    master.short_to = master.writes + c.short_to;
    if (c.rule == Timing::start_setup) {
      // The clock is already high: the page write begins with its start.
      master.put(64);
      master.put(96);
      master.byte(0xA2);
      master.byte(0x30);
      for (int i = 0; i < 16; ++i) master.byte(0x55);
      master.stop();
    } else {
      master.page(0xA2, 0x30, std::vector<int>(16, 0x55));
    }
    const SerialEeprom::Faults& f = memory.faults();
    EXPECT_EQ(f.timing_total(), 1);
    EXPECT_EQ(f.timing[static_cast<std::size_t>(c.rule)], 1);
    EXPECT_EQ(f.total(), 1) << "no other fault";
    ASSERT_TRUE(f.first_timing.has_value());
    EXPECT_EQ(f.first_timing->rule, c.rule);
    EXPECT_EQ(f.first_timing->measured, c.short_to > c.short_from ? 2 * c.gap : c.gap);
    EXPECT_EQ(f.first_timing->block, 1) << "named once the control byte came";
    EXPECT_EQ(f.first_timing->page, 3);
    const auto& first_of_rule = f.first_of_timing[static_cast<std::size_t>(c.rule)];
    ASSERT_TRUE(first_of_rule.has_value());
    EXPECT_EQ(first_of_rule->measured, f.first_timing->measured);
    EXPECT_EQ(first_of_rule->block, 1);
    EXPECT_EQ(first_of_rule->page, 3);
    EXPECT_EQ(f.pages_mistimed, 1);
    EXPECT_FALSE(memory.written());
    EXPECT_EQ(memory.memory(), erased()) << "a real part would not take the page";
  }
}

TEST(SerialEeprom, KeepsTheFirstBreachOfEachKindWithItsMomentAndPage) {
  SerialEeprom memory(erased());
  Master master{memory};
  // A page write broken by a stop two bits into its first data byte; returns the stop's moment.
  const auto broken_page = [&master](int control, int address) {
    master.start();
    master.byte(control);
    master.byte(address);
    master.bit(true);
    master.bit(false);
    master.put(96);
    master.put(64);  // clock high, data low
    master.put(0);   // data rises: a stop inside the byte
    return master.now;
  };
  const Clock::time_point first = broken_page(0xA2, 0x20);
  master.now += 6ms;
  broken_page(0xA0, 0x50);
  master.now += 6ms;
  master.page(0xB0, 0, {1});  // another device type: not acknowledged, before any block

  const SerialEeprom::Faults& f = memory.faults();
  using Protocol = SerialEeprom::Protocol;
  const auto kind = [&f](Protocol p) { return f.first_protocol[static_cast<std::size_t>(p)]; };
  EXPECT_EQ(f.stop_inside_byte, 2);
  ASSERT_TRUE(kind(Protocol::stop_inside_byte).has_value());
  EXPECT_EQ(kind(Protocol::stop_inside_byte)->when, first) << "the first one, not the last";
  EXPECT_EQ(kind(Protocol::stop_inside_byte)->block, 1);
  EXPECT_EQ(kind(Protocol::stop_inside_byte)->page, 2);
  ASSERT_TRUE(kind(Protocol::not_acknowledged).has_value());
  EXPECT_EQ(kind(Protocol::not_acknowledged)->block, -1);
  EXPECT_EQ(kind(Protocol::not_acknowledged)->page, -1);
  EXPECT_FALSE(kind(Protocol::data_while_clock_high).has_value());
  EXPECT_FALSE(kind(Protocol::start_while_busy).has_value());
  for (const auto& timing : f.first_of_timing) EXPECT_FALSE(timing.has_value());
}

TEST(SerialEeprom, StepsAtTheMinimumsAreNoBreach) {
  SerialEeprom memory(erased());
  Master master{memory};
  master.short_from = 0;
  master.short_to = 1 << 20;
  master.short_gap = 4700ns;  // the longest minimum: every interval meets every rule
  master.page(0xA2, 0x30, std::vector<int>(16, 0x55));
  EXPECT_EQ(memory.faults().total(), 0);
  EXPECT_TRUE(memory.written());
}

}  // namespace
}  // namespace vornik
