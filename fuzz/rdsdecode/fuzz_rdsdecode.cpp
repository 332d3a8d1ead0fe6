// Any bytes, read as one of the three inputs (or as the content shows) and
// shown in one of the three outputs: nothing may crash, hang or read out of
// bounds. The first byte chooses input, output, character set and whether
// one station is kept (--pi), and the size of the pieces the input is also
// read in, which must give the same groups.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string_view>

#include "cli.h"
#include "input.h"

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

  // Read in pieces, as from a pipe, the input gives the same groups.
  const rdsdecode::InputKind kind = options.input.value_or(rdsdecode::DetectInput(content));
  const rdsdecode::Input whole = rdsdecode::ReadInput(content, kind);
  std::size_t groups = 0;
  rdsdecode::GroupReader reader(kind,
                                [&groups](const rdsdecode::Group&, std::string_view) { ++groups; });
  const std::size_t piece = choice % 7 + 1;
  bool usable = true;
  for (std::size_t at = 0; at < content.size() && usable; at += piece) {
    usable = reader.Feed(content.substr(at, piece));
  }
  usable = usable && reader.Finish();
  if (usable != whole.error.empty() || (usable && groups != whole.groups.size())) {
    __builtin_trap();
  }
  return 0;
}
