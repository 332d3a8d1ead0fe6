// A store file of any bytes: read, shown on every page, the main screen's
// commands run on it, and saved again, which must give back every field.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "command_loop.h"
#include "memory_screen.h"
#include "pages/store.h"
#include "views/keys.h"
#include "views/main_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zefr::MemoryScreen screen;
  zefr::EditorContext context{screen, [] { return std::chrono::milliseconds(0); }};
  zefr::SetDefaultPages(context.pages);
  if (!zefr::PagesFromStoreFile(bytes, context.pages)) return 0;

  const zefr::PageSet loaded = context.pages;
  zefr::PageSet again;
  if (!zefr::PagesFromStoreFile(zefr::StoreFileBytes(loaded), again)) __builtin_trap();
  for (int p = 1; p <= zefr::kPageCount; ++p) {
    if (!(again.Page(p) == loaded.Page(p))) __builtin_trap();
  }
  if (again.current != loaded.current || loaded.current < 1 || loaded.current > 9) __builtin_trap();

  // The bytes after the image choose commands (all but Esc, which writes the file).
  const std::string_view keys[] = {zefr::kKeyF2,  zefr::kKeyF3,   zefr::kKeyF5,   zefr::kKeyF6,
                                   zefr::kKeyF11, zefr::kKeyPgUp, zefr::kKeyPgDn, "x"};
  for (unsigned char choice : bytes.substr(std::min(bytes.size(), zefr::kStoreFileSize))) {
    zefr::DrawMainScreen(screen, context.pages);
    zefr::RunKey(context, zefr::KeyText(keys[choice % std::size(keys)]));
  }
  for (int p = 1; p <= zefr::kPageCount; ++p) {
    context.pages.current = p;
    zefr::DrawMainScreen(screen, context.pages);
  }
  return 0;
}
