// Any bytes, read as an MPX signal of raw 16-bit samples: nothing may crash, hang or read out
// of bounds, and the signal read in pieces gives the same bits as read whole. The first byte
// chooses the rate, the carrier recovery and the size of the pieces.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>
#include <vector>

#include "cli.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0];
  const std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
  constexpr unsigned kRates[] = {128000, 171000, 176400, 192000, 228000, 250000};
  constexpr rdsdecode::CarrierRecovery kCarriers[] = {rdsdecode::CarrierRecovery::kAuto,
                                                      rdsdecode::CarrierRecovery::kPilot,
                                                      rdsdecode::CarrierRecovery::kFree};
  rdsdecode::Options options;
  options.input = rdsdecode::InputKind::kMpx;
  options.rate = kRates[choice % 6];
  options.carrier = kCarriers[choice / 6 % 3];
  options.output = static_cast<rdsdecode::Output>(choice / 18 % 3);
  std::ostringstream out;
  std::ostringstream err;
  const int status = rdsdecode::Decode(content, "fuzz", options, out, err);
  if (status < 0 || status > 2) __builtin_trap();

  const auto words = [&](std::size_t piece) {
    std::vector<std::uint32_t> seen;
    rdsdecode::GroupReader reader(options.input,
                                  [&seen](const rdsdecode::Group& g, std::string_view) {
                                    for (const rdsdecode::Block& b : g.blocks)
                                      seen.push_back(b.good() ? b.word : 0x10000u);
                                  });
    reader.UseMpx(options.rate, options.carrier);
    for (std::size_t at = 0; at < content.size(); at += piece)
      reader.Feed(content.substr(at, piece));
    reader.Finish();
    return seen;
  };
  if (words(content.size() + 1) != words(choice % 5 + 1)) __builtin_trap();
  return 0;
}
