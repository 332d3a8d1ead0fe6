// The nine pages as a new store holds them, for the tests that start from them.
#pragma once

#include <array>
#include <ostream>
#include <string_view>

#include "pages/pages.h"
#include "pages/store.h"

namespace zefr {

inline PageSet DefaultPages() {
  PageSet pages;
  SetDefaultPages(pages);
  return pages;
}

// A page written with its field names, each filled up with spaces as the page keeps it, for
// the tests that expect a whole page at once:
//   EXPECT_EQ(page, PageOf({.PI = "1A2F", .DI = "Stereo", ...}));
struct PageText {
  std::string_view PI, DI, MS, PTY, TP, TA, PS0, PS1, RT;
  std::array<unsigned char, kAfSlots> AF{};
  std::string_view CT;
};

inline StationPage PageOf(const PageText& text) {
  return {text.PI,  text.DI,  text.MS, text.PTY, text.TP, text.TA,
          text.PS0, text.PS1, text.RT, text.AF,  text.CT};
}

// A page as a failed comparison shows it: field by field, as the store file has them.
inline void PrintTo(const StationPage& page, std::ostream* out) {
  *out << "{PI \"" << page.PI.view() << "\" DI \"" << page.DI.view() << "\" MS \"" << page.MS.view()
       << "\" PTY \"" << page.PTY.view() << "\" TP \"" << page.TP.view() << "\" TA \""
       << page.TA.view() << "\" PS0 \"" << page.PS0.view() << "\" PS1 \"" << page.PS1.view()
       << "\" RT \"" << page.RT.view() << "\" AF";
  for (const unsigned char code : page.AF) *out << ' ' << int{code};
  *out << " CT \"" << page.CT.view() << "\"}";
}

}  // namespace zefr
