#include "wire/bus.h"

#include <array>
#include <chrono>

#include "port/wiring.h"
#include "wire/timing.h"

namespace vornik {
namespace {

// A line level in the opening of a page: low, high, or the block bit.
enum class Level : std::uint8_t { kLow, kHigh, kBlock };
struct Step {
  Level data;
  Level clock;
};
constexpr Level L = Level::kLow;
constexpr Level H = Level::kHigh;
constexpr Level B = Level::kBlock;

// The opening of every page as (data, clock) line levels: idle, start, control byte
// 1010 0 0 B 0 and its acknowledge slot.
constexpr std::array<Step, 28> kOpening = {{
    {H, H}, {L, H}, {L, L},  // idle; start: data falls while the clock is high; clock low
    {H, L}, {H, H}, {H, L},  // 1
    {L, L}, {L, H}, {L, L},  // 0
    {H, L}, {H, H}, {H, L},  // 1
    {L, L}, {L, H}, {L, L},  // 0
    {L, H}, {L, L},          // 0, data already low
    {L, H}, {L, L},          // 0
    {B, L}, {B, H}, {B, L},  // block bit
    {L, L}, {L, H}, {L, L},  // 0: write
    {H, L}, {H, H}, {H, L},  // acknowledge slot
}};

// The byte that eight cells spell, the first most significant; a cell is a 1 only when it is 1.
std::uint8_t cells_byte(std::span<const Cell> cells) {
  std::uint8_t value = 0;
  for (Cell cell : cells) value = static_cast<std::uint8_t>((value << 1) | (cell == 1 ? 1 : 0));
  return value;
}

struct Bus {
  Link& link;
  std::uint16_t port;
  std::int32_t bound;

  void put(BusLines lines) const {
    link.write_data(port, port_value(lines));
    step_delay(bound, std::chrono::steady_clock::now());
  }
  // assert: clock low on entry and on exit.
  void bit(bool one) const {
    put({.data = one, .clock = false});
    put({.data = one, .clock = true});
    put({.data = one, .clock = false});
  }
  // The receiver's acknowledge is clocked with the data line released; it is not read.
  void acknowledge() const { bit(true); }
  // Eight bits, most significant first, and the acknowledge slot.
  void byte(std::uint8_t value) const {
    for (int at = 7; at >= 0; --at) bit(((value >> at) & 1) != 0);
    acknowledge();
  }
  // assert: clock low on entry; both lines high (port 0) on exit.
  void stop() const {
    put({.data = false, .clock = false});
    put({.data = false, .clock = true});
    put(kBusIdle);
  }
};

}  // namespace

void write_page(Link& link, std::uint16_t port, std::int32_t bound, int block, int page,
                std::span<const Cell> image) {
  const Bus bus{link, port, bound};
  const auto level = [block](Level l) { return l == Level::kBlock ? block != 0 : l == H; };
  // assert: bus idle, both lines high.
  for (const Step& step : kOpening) bus.put({.data = level(step.data), .clock = level(step.clock)});
  // assert: clock low, control byte acknowledged.
  bus.byte(static_cast<std::uint8_t>(page * kPageBytes));
  const std::size_t first = static_cast<std::size_t>(page) * kPageBytes * 8;
  for (std::size_t byte = 0; byte < kPageBytes; ++byte) {
    bus.byte(cells_byte(image.subspan(first + 8 * byte, 8)));
  }
  bus.stop();
  // assert: bus idle; nothing may be sent until the memory's write cycle is over.
  wait_page();
}

void load_images(Link& link, std::uint16_t port, std::int32_t bound, const PsImage& ps,
                 const RtImage& rt) {
  for (int page = 0; page < kPsPages; ++page) write_page(link, port, bound, 0, page, ps);
  for (int page = 0; page < kRtPages; ++page) write_page(link, port, bound, 1, page, rt);
  link.write_data(port, port_value(kBusIdle));
}

}  // namespace vornik
