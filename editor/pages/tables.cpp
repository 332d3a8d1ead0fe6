/*
 * Both lookups turn a character into an array index after a range check, so a character outside
 * the ranges gets an empty result or a null pointer.
 */
#include "pages/tables.h"

namespace zefr {

std::string_view HexDigitBits(unsigned char digit) {
  static constexpr std::array<std::string_view, 16> kBits = {
      "0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
      "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
  if (digit >= '0' && digit <= '9') return kBits[digit - '0'];
  // 'A' lands on index 10 and 'F' on 15.
  if (digit >= 'A' && digit <= 'F') return kBits[digit - 'A' + 10];
  return {};
}

// Keys must stay consecutive and in order, because FindPty computes the position and never
// compares the key.
const std::array<PtyEntry, 17> kPtyTable = {{
    {'A', "none    ", "00000"},
    {'B', "News    ", "00001"},
    {'C', "Affairs ", "00010"},
    {'D', "Info    ", "00011"},
    {'E', "Sport   ", "00100"},
    {'F', "Educate ", "00101"},
    {'G', "Drama   ", "00110"},
    {'H', "Culture ", "00111"},
    {'I', "Science ", "01000"},
    {'J', "Varied  ", "01001"},
    {'K', "Pop M   ", "01010"},
    {'L', "Rock M  ", "01011"},
    {'M', "M.O.R. M", "01100"},
    {'N', "Light M ", "01101"},
    {'O', "Classics", "01110"},
    {'P', "Other M ", "01111"},
    {'Q', "ALERT   ", "11111"},
}};

const PtyEntry* FindPty(unsigned char key) {
  if (key < 'A' || key > 'Q') return nullptr;
  // 'A' gives index 0 and 'Q' 16, the last entry.
  return &kPtyTable[key - 'A'];
}

}  // namespace zefr
