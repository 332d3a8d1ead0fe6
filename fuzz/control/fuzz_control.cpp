// Control lines of any bytes, one per line end, carried out on default pages:
// no line may crash the editor, break a field's width, leave the current page
// outside 1 to 9, or answer with anything but one line of OK or ERR.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/control_command.h"
#include "pages/store.h"

namespace {

bool IsOneReplyLine(std::string_view line) {
  if (!line.starts_with("OK") && !line.starts_with("ERR ")) return false;
  if (line.size() > 2 && line.starts_with("OK") && line[2] != ' ') return false;
  for (unsigned char c : line) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view lines(reinterpret_cast<const char*>(data), size);
  zefr::PageSet pages;
  zefr::SetDefaultPages(pages);
  const zefr::ControlStatus status{'B', "21:00:05", "OK"};
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);

    const zefr::PageSet before = pages;
    const zefr::ControlReply reply = zefr::RunControlLine(pages, line, status);
    if (!IsOneReplyLine(reply.line)) __builtin_trap();
    if (pages.current < 1 || pages.current > zefr::kPageCount) __builtin_trap();
    const bool error = reply.line.starts_with("ERR");
    if (error && reply.upload) __builtin_trap();
    // An ERR changes nothing; anything else changes at most the current page
    // and the current page number.
    for (int p = 1; p <= zefr::kPageCount; ++p) {
      if ((error || p != before.current) && !(pages.Page(p) == before.Page(p))) __builtin_trap();
    }
    if (error && pages.current != before.current) __builtin_trap();
    const zefr::StationPage& page = pages.Current();
    for (unsigned char flag : {page.TA[0], page.TP[0], page.CT[0]}) {
      if (flag != '0' && flag != '1') __builtin_trap();
    }
    if (page.PTY[0] < 'A' || page.PTY[0] > 'Q') __builtin_trap();
    // The store file still holds every field in its place.
    if (zefr::StoreFileBytes(pages).size() != zefr::kStoreFileSize) __builtin_trap();
  }
  return 0;
}
