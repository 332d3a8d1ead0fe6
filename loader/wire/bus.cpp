#include "wire/bus.h"

#include <array>
#include <chrono>

#include "wire/timing.h"

namespace vornik {
namespace {

// The opening of every page as (data, clock) line levels, 1 = high; a data
// level of kB stands for the block bit. Idle, start, control byte 1010 0 0 B 0
// and its acknowledge slot; the step whose clock level is 3 ends the table.
constexpr std::uint16_t kB = 2;
constexpr std::array<std::uint16_t, 2 * 29> kStartTable = {
    1,  1, 0,  1, 0,  0,  // idle; start: data falls while the clock is high; clock low
    1,  0, 1,  1, 1,  0,  // 1
    0,  0, 0,  1, 0,  0,  // 0
    1,  0, 1,  1, 1,  0,  // 1
    0,  0, 0,  1, 0,  0,  // 0
    0,  1, 0,  0,         // 0, data already low
    0,  1, 0,  0,         // 0
    kB, 0, kB, 1, kB, 0,  // block bit
    0,  0, 0,  1, 0,  0,  // 0: write
    1,  0, 1,  1, 1,  0,  // acknowledge slot
    3,  3,
};

constexpr std::uint8_t port_value(int data, int clock) {
  return static_cast<std::uint8_t>(96 - 64 * data - 32 * clock);
}

struct Bus {
  Link& link;
  std::uint16_t port;
  std::int32_t bound;

  void put(std::uint8_t value) const {
    link.write_data(port, value);
    step_delay(bound, std::chrono::steady_clock::now());
  }
  // assert: clock low on entry and on exit.
  void bit(bool one) const {
    const std::uint8_t data = one ? 0 : 64;
    put(data | 32);
    put(data);
    put(data | 32);
  }
  // The receiver's acknowledge is clocked with the data line released; it is not read.
  void acknowledge() const { bit(true); }
  // assert: clock low on entry; both lines high (port 0) on exit.
  void stop() const {
    put(96);
    put(64);
    put(0);
  }
};

}  // namespace

void write_page(Link& link, std::uint16_t port, std::int32_t bound, int block, int page,
                std::span<const Cell> image) {
  const Bus bus{link, port, bound};
  // assert: bus idle, both lines high.
  for (std::size_t step = 0; kStartTable[2 * step + 1] < 3; ++step) {
    const std::uint16_t data = kStartTable[2 * step];
    const std::uint16_t clock = kStartTable[2 * step + 1];
    bus.put(port_value(data == kB ? block : data, clock));
  }
  // assert: clock low, control byte acknowledged.
  const int address = page * kPageBytes;
  for (int bit = 7; bit >= 0; --bit) bus.bit(((address >> bit) & 1) != 0);
  bus.acknowledge();
  const std::size_t first = static_cast<std::size_t>(page) * kPageBytes * 8;
  for (std::size_t byte = 0; byte < kPageBytes; ++byte) {
    for (std::size_t cell = 0; cell < 8; ++cell) bus.bit(image[first + 8 * byte + cell] == 1);
    bus.acknowledge();
  }
  bus.stop();
  // assert: bus idle; nothing may be sent until the memory's write cycle is over.
  wait_page();
}

void load_images(Link& link, std::uint16_t port, std::int32_t bound, const PsImage& ps,
                 const RtImage& rt) {
  for (int page = 0; page < kPsPages; ++page) write_page(link, port, bound, 0, page, ps);
  for (int page = 0; page < kRtPages; ++page) write_page(link, port, bound, 1, page, rt);
  link.write_data(port, 0);
}

}  // namespace vornik
