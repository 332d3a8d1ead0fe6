// A pages text of any bytes: imported, it either changes nothing or gives
// pages whose export imports again to the same pages and the same store file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/pages_text.h"
#include "pages/store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zefr::PageSet defaults;
  zefr::SetDefaultPages(defaults);
  zefr::PageSet pages = defaults;
  const auto error = zefr::ImportPages(text, pages);
  if (error) {
    if (zefr::StoreFileBytes(pages) != zefr::StoreFileBytes(defaults)) __builtin_trap();
    if (error->line < 0 || error->reason.empty()) __builtin_trap();
    return 0;
  }
  if (pages.current < 1 || pages.current > zefr::kPageCount) __builtin_trap();
  zefr::PageSet again = defaults;
  if (zefr::ImportPages(zefr::ExportPages(pages), again)) __builtin_trap();
  if (zefr::StoreFileBytes(again) != zefr::StoreFileBytes(pages)) __builtin_trap();
  return 0;
}
