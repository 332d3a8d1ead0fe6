/*
 * Checks the port writes that load_images and write_page send for a page, as a recording link
 * keeps them. In a written byte, 32 pulls the clock line low and 64 the data line, so 0 leaves
 * both high. Load runs a whole load and keeps the recorded writes; clocked_bits turns a stretch of
 * them back into bits, and byte_at makes a number of eight bits. Positions rest on 490 writes a
 * page, with the four PS pages before the thirteen RT pages.
 */
#include "wire/bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "link_fakes.h"
#include "wire/timing.h"

namespace vornik {
namespace {

using ::testing::ElementsAre;

constexpr std::uint16_t kPort = 888;

// The bits a page sends, one per rising edge of the clock line (a port write
// that lets the clock go high), read from the data line as it stands then.
std::vector<int> clocked_bits(const std::vector<std::uint8_t>& writes, std::size_t first,
                              std::size_t count) {
  std::vector<int> bits;
  // The clock idles high, so the first write of a page, 0, is no rising edge; starting from false
  // would put one bit too many in front.
  bool clock_high = true;
  for (std::size_t i = first; i < first + count; ++i) {
    const bool high = (writes[i] & 32) == 0;
    if (high && !clock_high) bits.push_back((writes[i] & 64) == 0 ? 1 : 0);
    clock_high = high;
  }
  return bits;
}

int byte_at(const std::vector<int>& bits, std::size_t first) {
  int value = 0;
  for (std::size_t i = first; i < first + 8; ++i) value = value * 2 + bits[i];
  return value;
}

struct Load {
  RecordingLink link;
  PsImage ps{};
  RtImage rt{};
  void run(std::uint16_t port = kPort) { load_images(link, port, step_bound(0), ps, rt); }
};

TEST(LoadImages, SeventeenPagesOf490WritesThenOneZero) {
  Load load;
  load.ps.fill(1);
  load.rt.fill(1);
  load.run(0x278);
  const auto& writes = load.link.writes;
  ASSERT_EQ(writes.size(), 17u * 490 + 1);
  EXPECT_EQ(writes.back(), 0);
  EXPECT_EQ(std::set<std::uint8_t>(writes.begin(), writes.end()),
            (std::set<std::uint8_t>{0, 32, 64, 96}));
  EXPECT_EQ(std::set<std::uint16_t>(load.link.ports.begin(), load.link.ports.end()),
            std::set<std::uint16_t>{0x278});
}

TEST(LoadImages, EveryPageOpensWithStartAndControlByte) {
  Load load;
  load.run();
  const auto& writes = load.link.writes;
  for (std::size_t page = 0; page < 17; ++page) {
    const auto at = writes.begin() + static_cast<std::ptrdiff_t>(page * 490);
    EXPECT_THAT(std::vector<std::uint8_t>(at, at + 6), ElementsAre(0, 64, 96, 32, 0, 32))
        << "page " << page;
    const std::vector<int> bits = clocked_bits(writes, page * 490, 490);
    // Control byte and acknowledge, word address and acknowledge, 16 bytes
    // with acknowledges, and the clock edge of the stop.
    ASSERT_EQ(bits.size(), 9u + 9 + 16 * 9 + 1) << "page " << page;
    const bool ps = page < 4;
    EXPECT_EQ(byte_at(bits, 0), ps ? 160 : 162) << "page " << page;
    // Pages count from 0 again in the RT image and hold 16 bytes each: page 16 of the load is RT
    // page 12, at word address 192.
    EXPECT_EQ(byte_at(bits, 9), 16 * static_cast<int>(ps ? page : page - 4)) << "page " << page;
    // Acknowledges stand at bits 8, 17 and so on up to 161. Bit 162 is the clock edge of the stop,
    // where the data line is still low, so the loop leaves it out.
    for (std::size_t ack = 8; ack < bits.size() - 1; ack += 9) {
      EXPECT_EQ(bits[ack], 1) << "the data line is released for every acknowledge";
    }
    EXPECT_THAT(std::vector<std::uint8_t>(at + 487, at + 490), ElementsAre(96, 64, 0));
  }
}

TEST(LoadImages, WordAddressesZeroAnd192AsBitSymbols) {
  Load load;
  load.run();
  const auto& writes = load.link.writes;
  // Page 0: eight zero-bit symbols right after the control byte's acknowledge.
  const std::vector<std::uint8_t> zero(writes.begin() + 28, writes.begin() + 52);
  // Write 28 comes after 3 writes of the start, 8 x 3 of the control byte and 1 of its
  // acknowledge.
  for (std::size_t i = 0; i < 24; i += 3) {
    EXPECT_THAT(std::vector<std::uint8_t>(zero.begin() + i, zero.begin() + i + 3),
                ElementsAre(96, 64, 96));
  }
  // RT page 12, the last page: 1100 0000.
  const std::size_t last = 16 * 490;
  const std::vector<int> bits = clocked_bits(writes, last, 490);
  EXPECT_THAT(std::vector<int>(bits.begin() + 9, bits.begin() + 17),
              ElementsAre(1, 1, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(std::vector<std::uint8_t>(writes.begin() + last + 28, writes.begin() + last + 34),
              ElementsAre(32, 0, 32, 32, 0, 32));
}

TEST(LoadImages, CellsGoOutMostSignificantFirstAndOnlyAOneIsAOneBit) {
  Load load;
  const Cell first[8] = {1, 0, 0, 0, 0, 0, 0, 1};
  std::copy(std::begin(first), std::end(first), load.ps.begin());
  // Any value other than 1 goes out as a zero bit.
  const Cell odd[8] = {2, 1, 0xFFFF, 1, 0, 1, 3, 1};
  // The last eight RT cells, 1656 to 1663, are the last byte of page 12: 12 x 128 + 15 x 8 = 1656.
  std::copy(std::begin(odd), std::end(odd), load.rt.begin() + 1663 - 7);
  load.run();
  const std::vector<int> ps_page0 = clocked_bits(load.link.writes, 0, 490);
  EXPECT_EQ(byte_at(ps_page0, 18), 129);
  EXPECT_EQ(byte_at(ps_page0, 27), 0);
  const std::vector<int> rt_page12 = clocked_bits(load.link.writes, 16 * 490, 490);
  EXPECT_EQ(byte_at(rt_page12, 18 + 15 * 9), 0b01010101);
}

TEST(WritePage, SendsOnePageAndWaitsForTheWriteCycle) {
  RtImage rt{};
  // Cell 640 is the first of RT page 5, so the page goes out at word address 5 x 16 = 80 and its
  // first data byte is 1000 0000, or 128.
  rt[5 * 128] = 1;
  RecordingLink link;
  const auto before = std::chrono::steady_clock::now();
  write_page(link, kPort, step_bound(0), 1, 5, rt);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(11));
  // No extra 0 after the stop: the one write behind the pages comes from load_images.
  ASSERT_EQ(link.writes.size(), 490u);
  const std::vector<int> bits = clocked_bits(link.writes, 0, 490);
  EXPECT_EQ(byte_at(bits, 0), 162);
  EXPECT_EQ(byte_at(bits, 9), 80);
  EXPECT_EQ(byte_at(bits, 18), 128);
}

}  // namespace
}  // namespace vornik
