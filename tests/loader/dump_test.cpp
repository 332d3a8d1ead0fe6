#include "data/dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace vornik {
namespace {

struct Images {
  PsImage ps{};
  RtImage rt{};
};

// Images with a pattern in every group cell, as a builder would leave them.
Images patterned(unsigned seed) {
  std::mt19937 random(seed);
  Images im;
  // The 96 cells behind the groups stay 0, as the reader leaves them; otherwise the round trip
  // could not compare equal.
  for (std::size_t i = 0; i < 416; ++i) im.ps[i] = random() & 1;
  for (Cell& cell : im.rt) cell = random() & 1;
  return im;
}

Images read_text(const std::string& text) {
  Images im;
  im.ps.fill(1);  // the reader clears both images first
  im.rt.fill(1);
  TextReader in(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  read_bitfile(in, im.ps, im.rt);
  return im;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

TEST(Dump, SizeAndLineLayout) {
  const Images im = patterned(1);
  const std::string text = dump_text(im.ps, im.rt);
  // 20 groups x (4 blocks x (16 + 2 + 10 + 2) + 2) + 2 x 2 = 2444, where each line end counts as
  // two characters.
  EXPECT_EQ(text.size(), 2444u);
  const std::vector<std::string> lines = lines_of(text);
  // 20 groups of nine lines and two extra blank ones.
  ASSERT_EQ(lines.size(), 182u);
  std::size_t line = 0;
  // Each call moves the shared line number on by nine, so the calls have to follow the order of
  // the dump.
  const auto expect_group = [&](std::span<const Cell> image, std::size_t g) {
    for (std::size_t b = 0; b < 4; ++b) {
      std::string info, check;
      for (std::size_t i = 0; i < 26; ++i) {
        (i < 16 ? info : check) += static_cast<char>('0' + image[104 * g + 26 * b + i]);
      }
      EXPECT_EQ(lines[line++], info);
      EXPECT_EQ(lines[line++], check);
    }
    EXPECT_EQ(lines[line++], "");
  };
  for (std::size_t g = 0; g < 4; ++g) expect_group(im.ps, g);
  // With the blank line of the last PS group these make three in a row.
  EXPECT_EQ(lines[line++], "");
  EXPECT_EQ(lines[line++], "");
  for (std::size_t g = 0; g < 16; ++g) expect_group(im.rt, g);
  EXPECT_EQ(line, 182u);
}

TEST(Dump, CellsBehindThePsGroupsAreNotWritten) {
  Images im = patterned(2);
  const std::string before = dump_text(im.ps, im.rt);
  for (std::size_t i = 416; i < 512; ++i) im.ps[i] = 1;
  EXPECT_EQ(dump_text(im.ps, im.rt), before);
}

TEST(BitFile, DumpReadsBackAsTheSameImages) {
  for (unsigned seed : {3u, 4u, 5u}) {
    const Images im = patterned(seed);
    const Images back = read_text(dump_text(im.ps, im.rt));
    EXPECT_EQ(back.ps, im.ps);
    EXPECT_EQ(back.rt, im.rt);
  }
}

std::string digits_of(const Images& im) {
  std::string digits;
  for (std::size_t i = 0; i < 416; ++i) digits += static_cast<char>('0' + im.ps[i]);
  for (Cell cell : im.rt) digits += static_cast<char>('0' + cell);
  return digits;
}

TEST(BitFile, OnlyZerosAndOnesCount) {
  const Images im = patterned(6);
  const std::string digits = digits_of(im);
  std::string one_line = digits;
  std::string separated;
  // No 0 or 1 may be among these, and no Ctrl-Z, which would end the text.
  const std::string fillers = " ,x2345\t6789\n-";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    separated += digits[i];
    separated += fillers[i % fillers.size()];
  }
  // The third text has five more digits after the 416 + 1664 that fill both images; they must be
  // ignored.
  for (const std::string& text : {one_line, separated, "\r\n" + digits + "\r\n11111"}) {
    const Images back = read_text(text);
    EXPECT_EQ(back.ps, im.ps);
    EXPECT_EQ(back.rt, im.rt);
  }
}

TEST(BitFile, ShortFilesLeaveTheRestZero) {
  struct Case {
    std::size_t digits;
    std::size_t ps_ones;
    std::size_t rt_ones;
  };
  // Digit 417 goes to the first RT cell, not to PS cell 416, since only the first 416 PS cells
  // belong to groups.
  for (const Case& c : {Case{100, 100, 0}, Case{416, 416, 0}, Case{417, 416, 1}, Case{0, 0, 0}}) {
    const Images back = read_text(std::string(c.digits, '1'));
    std::size_t ps_ones = 0, rt_ones = 0;
    for (Cell cell : back.ps) ps_ones += cell;
    for (Cell cell : back.rt) rt_ones += cell;
    EXPECT_EQ(ps_ones, c.ps_ones) << c.digits;
    EXPECT_EQ(rt_ones, c.rt_ones) << c.digits;
    EXPECT_EQ(back.rt[0], c.rt_ones > 0 ? 1 : 0);
  }
}

TEST(BitFile, CtrlZEndsTheFile) {
  const Images back = read_text(std::string(100, '1') + "\x1a" + std::string(2000, '1'));
  std::size_t ones = 0;
  for (Cell cell : back.ps) ones += cell;
  for (Cell cell : back.rt) ones += cell;
  EXPECT_EQ(ones, 100u);
  EXPECT_EQ(back.ps[99], 1);
  EXPECT_EQ(back.ps[100], 0);
}

TEST(BitFile, FixtureFiles) {
  Images im;
  ASSERT_FALSE(read_bitfile(FIXTURES "/bitfile/station.out", im.ps, im.rt));
  for (const char* name : {"/bitfile/separated.txt", "/bitfile/one_line.txt"}) {
    Images same;
    ASSERT_FALSE(read_bitfile(FIXTURES + std::string(name), same.ps, same.rt));
    EXPECT_EQ(same.ps, im.ps) << name;
    EXPECT_EQ(same.rt, im.rt) << name;
  }
  Images cut;
  ASSERT_FALSE(read_bitfile(FIXTURES "/bitfile/ctrl_z.txt", cut.ps, cut.rt));
  EXPECT_TRUE(std::equal(cut.ps.begin(), cut.ps.begin() + 100, im.ps.begin()));
  EXPECT_TRUE(std::all_of(cut.ps.begin() + 100, cut.ps.end(), [](Cell c) { return c == 0; }));
  EXPECT_EQ(cut.rt, RtImage{});
}

TEST(BitFile, AFileThatDoesNotOpenLeavesClearedImages) {
  Images im = patterned(7);
  const FileError error = read_bitfile(FIXTURES "/bitfile/no such file", im.ps, im.rt);
  EXPECT_EQ(error.step, "open");
  EXPECT_EQ(error.reason, ENOENT);
  EXPECT_EQ(im.ps, PsImage{});
  EXPECT_EQ(im.rt, RtImage{});
}

}  // namespace
}  // namespace vornik
