// Any bytes, read as one of the three inputs (or as the content shows) and
// shown in one of the three outputs: nothing may crash, hang or read out of
// bounds. The first byte chooses input, output, character set and whether
// one station is kept (--pi).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string_view>

#include "cli.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0];
  const std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
  rdsdecode::Options options;
  switch (choice % 4) {
    case 1:
      options.input = rdsdecode::InputKind::kBits;
      break;
    case 2:
      options.input = rdsdecode::InputKind::kEeprom;
      break;
    case 3:
      options.input = rdsdecode::InputKind::kHex;
      break;
    default:
      break;  // taken from the content
  }
  options.output = static_cast<rdsdecode::Output>(choice / 4 % 3);
  options.charset = choice & 0x80 ? rdsdecode::Charset::kRdsBasic : rdsdecode::Charset::kCp437;
  if (choice & 0x40) options.pi = 0x1A2F;
  std::ostringstream out;
  std::ostringstream err;
  const int status = rdsdecode::Decode(content, "fuzz", options, out, err);
  if (status < 0 || status > 2) __builtin_trap();
  return 0;
}
