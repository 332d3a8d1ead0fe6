#include "console/banner.h"

#include <cstddef>
#include <string_view>

namespace vornik {

namespace {

constexpr std::size_t kLineChars = 44;
constexpr std::size_t kStoredChars = 2 * kLineChars;

// Both lines, interleaved (character j of line l at 2j + l), then spread by slot * 37 mod 88,
// each character c of the printable range 32..126 stored as 32 + (7 (c - 32) + 11) mod 95.
constexpr std::string_view kStored =
    "[\\+3+y=y/,%3</6/ H6kO=Ar3++A,3T=,3Rr+vH36y/,J+dk+Os.%H!/yy+6O+T+i`+=D!R% kD6Xkl/H+y+]rTv";
static_assert(kStored.size() == kStoredChars);

char unscramble(std::size_t line, std::size_t j) {
  const unsigned char stored = kStored[(2 * j + line) * 37 % kStoredChars];
  // 68 is the inverse of 7 modulo 95.
  return static_cast<char>(32 + (stored - 32 + 95 - 11) * 68 % 95);
}

}  // namespace

void copyright(std::FILE* out) {
  std::fputs("\n", out);
  for (std::size_t line = 0; line < 2; ++line) {
    for (std::size_t j = 0; j < kLineChars; ++j) std::fprintf(out, "%c", unscramble(line, j));
    std::fputs("\n", out);
  }
}

}  // namespace vornik
