// The memory as the player reads it, and the cycle that a new memory joins at a group
// boundary.
#include "memory.h"

#include <gtest/gtest.h>

#include <string>

#include "play.h"

namespace rdsplay {
namespace {

// A memory image whose every byte is its address, and the bits it holds in play order.
std::string AddressImage() {
  std::string image(512, '\0');
  for (int i = 0; i < 512; ++i) image[static_cast<std::size_t>(i)] = static_cast<char>(i & 0xFF);
  return image;
}

unsigned BitOf(const std::string& image, int address, int bit) {
  return (static_cast<unsigned char>(image[static_cast<std::size_t>(address)]) >> (7 - bit)) & 1u;
}

TEST(Memory, ImageGivesThePsGroupsThenTheRtGroupsBitSevenFirst) {
  const std::string image = AddressImage();
  const MemoryRead read = ParseMemory(image);
  ASSERT_TRUE(read.cycle) << read.error;
  EXPECT_EQ(read.kind, "memory image");
  // Cycle bit, the byte and bit of the memory it comes from.
  const struct {
    int cycle_bit, address, bit;
  } cases[] = {{0, 0, 0},     {7, 0, 7},     {8, 1, 0},      {415, 51, 7},
               {416, 256, 0}, {423, 256, 7}, {2079, 463, 7}, {1000, 256 + 73, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ((*read.cycle)[static_cast<std::size_t>(c.cycle_bit)], BitOf(image, c.address, c.bit))
        << "cycle bit " << c.cycle_bit;
  }
}

TEST(Memory, DumpGivesTheSameCycleAsTheImage) {
  const std::string image = AddressImage();
  const Cycle cycle = *ParseMemory(image).cycle;
  // A dump's layout: per block 16 digits, a line end, 10 digits, a line end.
  std::string dump;
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    dump += cycle[i] ? '1' : '0';
    if (i % 26 == 15 || i % 26 == 25) dump += "\r\n";
    if (i % 104 == 103) dump += "\r\n";
  }
  const MemoryRead read = ParseMemory(dump);
  ASSERT_TRUE(read.cycle) << read.error;
  EXPECT_EQ(read.kind, "dump");
  EXPECT_EQ(*read.cycle, cycle);
}

TEST(Memory, WhatIsNotWholeIsRefused) {
  const struct {
    std::string content;
    std::string error;
  } cases[] = {
      {std::string(300, '\xFF'), "not a whole encoder memory image: 300 bytes, expected 512"},
      {std::string(513, '\xFF'), "not a whole encoder memory image: 513 bytes, expected 512"},
      {std::string(2079, '1'), "not a whole dump: 2079 bits, expected 2080"},
      {std::string(2081, '0'), "not a whole dump: 2081 bits, expected 2080"},
      {std::string(1000, '0') + "\x1a" + std::string(1080, '0'), "not a whole dump: 1000 bits"},
      {"", "not a whole encoder memory image: 0 bytes, expected 512"},
  };
  for (const auto& c : cases) {
    const MemoryRead read = ParseMemory(c.content);
    EXPECT_FALSE(read.cycle);
    EXPECT_EQ(read.error.substr(0, c.error.size()), c.error);
  }
}

TEST(Cycle, NewMemoryTakesOverAtTheNextGroupBoundary) {
  Cycle zeros{};
  Cycle ones;
  ones.fill(1);
  CycleSource source(zeros);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(source.Next(), 0u);
  source.Offer(ones);
  // Bits 150 to 207 finish group 1 of the old memory; group 2 comes from the new one.
  for (int i = 150; i < 208; ++i) ASSERT_EQ(source.Next(), 0u) << i;
  EXPECT_FALSE(source.TakeSwitch());
  EXPECT_EQ(source.Next(), 1u);
  EXPECT_EQ(source.TakeSwitch(), 2);
  EXPECT_FALSE(source.waiting());
}

TEST(Cycle, CycleWrapsAndALaterOfferReplacesOneWaiting) {
  Cycle first{};
  first[0] = 1;
  Cycle second{};
  second[105] = 1;
  Cycle third{};
  third[kCycleBits - 1] = 1;
  CycleSource source(first);
  EXPECT_EQ(source.Next(), 1u);
  for (int i = 1; i < kCycleBits; ++i) source.Next();
  EXPECT_EQ(source.Next(), 1u) << "the cycle starts again at PS group 0";
  source.Offer(second);
  source.Offer(third);
  for (int i = 1; i < kCycleBits - 1; ++i) ASSERT_EQ(source.Next(), 0u) << i;
  EXPECT_EQ(source.Next(), 1u) << "the third memory plays, the second never did";
  EXPECT_EQ(source.TakeSwitch(), 1);
}

TEST(Cycle, GroupNames) {
  EXPECT_EQ(GroupName(0), "PS group 0");
  EXPECT_EQ(GroupName(3), "PS group 3");
  EXPECT_EQ(GroupName(4), "RT group 0");
  EXPECT_EQ(GroupName(19), "RT group 15");
}

}  // namespace
}  // namespace rdsplay
