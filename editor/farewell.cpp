/*
 * Keeps the farewell in permuted, xor'ed form and undoes both steps when it is printed. Scramble
 * runs at compile time, and FarewellText uses the same index formula and mask, so the two must
 * change together.
 */
#include "farewell.h"

#include <array>

namespace zefr {
namespace {

constexpr int kFarewellLength = 51;
constexpr int kFarewellStride = 7;             // stored order: place i holds character 7 * i mod 51
constexpr unsigned char kFarewellMask = 0xA5;  // and each character is xor'ed with this
// 51 is 3 * 17, so a stride divisible by neither visits each character exactly once; otherwise
// some would be lost.
static_assert(kFarewellLength % kFarewellStride != 0 && kFarewellLength % 3 == 0 &&
              kFarewellStride % 3 != 0 && kFarewellStride % 17 != 0);

consteval std::array<unsigned char, kFarewellLength> Scramble(
    const char (&text)[kFarewellLength + 1]) {
  std::array<unsigned char, kFarewellLength> stored{};
  for (int i = 0; i < kFarewellLength; ++i) {
    stored[i] =
        static_cast<unsigned char>(text[i * kFarewellStride % kFarewellLength]) ^ kFarewellMask;
  }
  return stored;
}

constexpr std::array<unsigned char, kFarewellLength> kFarewell =
    Scramble("ZEFR 1.0 EU wishes you a clear signal. Goodbye now!");

}  // namespace

std::string FarewellText() {
  std::string text(kFarewellLength, ' ');
  for (int i = 0; i < kFarewellLength; ++i) {
    // Place 8 goes back to character 56 mod 51 = 5.
    text[i * kFarewellStride % kFarewellLength] = static_cast<char>(kFarewell[i] ^ kFarewellMask);
  }
  return text;
}

void PrintFarewell(std::ostream& out) {
  out << '\n';
  for (char ch : FarewellText()) out << ch;
  out << '\n' << std::flush;
}

}  // namespace zefr
