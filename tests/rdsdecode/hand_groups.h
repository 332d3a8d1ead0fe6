// Groups built by hand for the decoder tests: information words chosen in the test, checkwords
// from the independent oracle of the suites (rds_oracle.h), nothing of the decoder's own
// syndrome tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "block.h"
#include "rds_oracle.h"

namespace rdsdecode::test {

using Words = std::array<std::uint16_t, 4>;

// The four 26-bit blocks of the group `w`: C' in place of C in version B.
inline std::array<std::uint32_t, 4> EncodeGroup(const Words& w, bool version_b = false) {
  const std::array<std::uint16_t, 4> offsets = rds_oracle::group_offsets(version_b);
  return {rds_oracle::block(w[0], offsets[0]), rds_oracle::block(w[1], offsets[1]),
          rds_oracle::block(w[2], offsets[2]), rds_oracle::block(w[3], offsets[3])};
}

inline Group Received(const Words& w, Place place = {}) {
  return CheckGroup(EncodeGroup(w, (w[1] >> 11) & 1u), place);
}

// The clock-time group of 2024-03-01 12:34 UTC, local offset +00:00, from station 1A2F with TP
// and PTY 10, worked by hand: day number 60370 = 1 0110 1011 1101 0010, its bits 16 and 15 end
// block 2 and bits 14 to 0 begin block 3; hour 12 = 0 1100 and minute 34 follow.
inline constexpr Words kClockTimeGroup = {0x1A2F, 0x4541, 0xD7A4, 0xC880};

// Block 2 of the groups the encoder plays.
inline std::uint16_t Block2Of0A(int tp, int pty, int ta, int ms, int di, int segment) {
  return static_cast<std::uint16_t>((tp << 10) | (pty << 5) | (ta << 4) | (ms << 3) | (di << 2) |
                                    segment);
}
inline std::uint16_t Block2Of2A(int tp, int pty, int ab, int segment) {
  return static_cast<std::uint16_t>((2 << 12) | (tp << 10) | (pty << 5) | (ab << 4) | segment);
}

struct HandStation {
  std::uint16_t pi = 0x1A2F;
  int tp = 1;
  int pty = 10;
  int ta = 0;
  int ms = 1;
  std::array<int, 4> di = {0, 0, 0, 1};
  std::string ps = "RADIO 1 ";
  std::string rt = std::string("Hello from the test station").append(64 - 27, ' ');
  std::array<int, 8> af = {227, 5, 76, 137, 205, 205, 205, 205};
};

// PS groups 0 to 3, then RT groups 0 to 15.
inline std::vector<Words> Groups(const HandStation& s) {
  std::vector<Words> groups;
  const auto byte = [](const std::string& text, std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(text[i]));
  };
  for (int g = 0; g < 4; ++g) {
    groups.push_back({s.pi, Block2Of0A(s.tp, s.pty, s.ta, s.ms, s.di[g], g),
                      static_cast<std::uint16_t>(s.af[2 * g] << 8 | s.af[2 * g + 1]),
                      static_cast<std::uint16_t>(byte(s.ps, 2 * g) << 8 | byte(s.ps, 2 * g + 1))});
  }
  for (int g = 0; g < 16; ++g) {
    groups.push_back(
        {s.pi, Block2Of2A(s.tp, s.pty, 0, g),
         static_cast<std::uint16_t>(byte(s.rt, 4 * g) << 8 | byte(s.rt, 4 * g + 1)),
         static_cast<std::uint16_t>(byte(s.rt, 4 * g + 2) << 8 | byte(s.rt, 4 * g + 3))});
  }
  return groups;
}

// The groups' bits in RDS order, one 0 or 1 per element.
inline std::vector<unsigned char> Bits(const std::vector<Words>& groups) {
  std::vector<unsigned char> bits;
  for (const Words& w : groups) {
    for (std::uint32_t block : EncodeGroup(w)) {
      for (int i = 25; i >= 0; --i) bits.push_back((block >> i) & 1u);
    }
  }
  return bits;
}

// The bits as a text of "0" and "1" digits.
inline std::string Digits(const std::vector<unsigned char>& bits) {
  std::string text;
  for (unsigned char bit : bits) text += static_cast<char>('0' + bit);
  return text;
}

// The information words of groups as read.
inline std::vector<Words> WordsOf(const std::vector<Group>& groups) {
  std::vector<Words> words;
  for (const Group& group : groups) {
    words.push_back(
        {group.blocks[0].word, group.blocks[1].word, group.blocks[2].word, group.blocks[3].word});
  }
  return words;
}

// A bit file laid out as the loader's dump: 16 and 10 digits a line.
inline std::string DumpText(const std::vector<unsigned char>& bits) {
  std::string text;
  for (std::size_t g = 0; g * 104 < bits.size(); ++g) {
    for (std::size_t b = 0; b < 4; ++b) {
      for (std::size_t i = 0; i < 26; ++i) {
        text += static_cast<char>('0' + bits[g * 104 + b * 26 + i]);
        if (i == 15 || i == 25) text += "\r\n";
      }
    }
    text += g == 3 ? "\r\n\r\n\r\n" : "\r\n";
  }
  return text;
}

// The 512-byte memory image: PS groups from byte 0, RT groups from byte 256.
inline std::string EepromImage(const std::vector<unsigned char>& bits, char unused = '\0') {
  std::string memory(512, unused);
  for (std::size_t k = 0; k < bits.size(); ++k) {
    const std::size_t at = k < 416 ? k : 256 * 8 + (k - 416);
    if (bits[k])
      memory[at / 8] = static_cast<char>(memory[at / 8] | (0x80 >> (at % 8)));
    else
      memory[at / 8] = static_cast<char>(memory[at / 8] & ~(0x80 >> (at % 8)));
  }
  return memory;
}

}  // namespace rdsdecode::test
