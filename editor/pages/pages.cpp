#include "pages/pages.h"

namespace zefr {

int AfCount(const std::array<unsigned char, kAfSlots>& codes) {
  int n = 0;
  while (n < kAfSlots && codes[n] != 0) ++n;
  return n;
}

}  // namespace zefr
