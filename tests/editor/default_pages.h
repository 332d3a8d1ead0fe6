// The nine pages as a new store holds them, for the tests that start from them.
#pragma once

#include "pages/pages.h"
#include "pages/store.h"

namespace zefr {

inline PageSet DefaultPages() {
  PageSet pages;
  SetDefaultPages(pages);
  return pages;
}

}  // namespace zefr
