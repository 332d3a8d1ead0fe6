// Real parallel ports through the Linux ppdev driver: the data register of the
// port whose base address is `port`, and the status of /dev/parport<printer>.
// Both devices are claimed while the link is open. No raw port I/O: an
// address read from a file can reach nothing but a parallel port.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "common/parallel_port.h"
#include "port/link.h"

namespace vornik {

// Where the devices and the driver's description of them live.
struct PpdevPaths {
  std::string dev = "/dev";
  std::string proc = station::kParportProc;
};

// The parport number whose base address (the first number of
// <proc>/parportN/base-addr) is `port`. Throws LinkError.
int parport_at(std::uint16_t port, const std::string& proc);

// The printer status register as PPRSTATUS gives it, as the PC BIOS reports
// it: acknowledge and I/O error inverted, bits 0 to 2 clear. Paper end, bit 5,
// passes unchanged.
constexpr std::uint8_t bios_status(std::uint8_t raw) {
  return static_cast<std::uint8_t>((raw ^ 0x48) & 0xF8);
}

// What a claim does while another program holds the port: it says so once on
// `notices` and asks `go_on` again and again, about every station::kClaimPoll, until the
// port is free. `go_on` returns false to give up (Esc), or throws to end the
// run (a signal). Without `go_on` a claim waits as long as the driver does. With
// `timeout` the wait also ends once the port has been held that long.
struct ClaimWait {
  std::ostream* notices = nullptr;
  std::function<bool()> go_on;
  std::optional<std::chrono::milliseconds> timeout{};
};

class PpdevLink final : public Link {
 public:
  // Opens and claims both devices; throws LinkError naming the device and the
  // reason when one is missing, cannot be opened or cannot be claimed, or the
  // wait for a port that another program holds was given up.
  PpdevLink(std::uint16_t port, std::uint16_t printer, const PpdevPaths& paths = {},
            const ClaimWait& wait = {});
  // Leaves the bus idle (data 0) and releases both devices.
  ~PpdevLink() override;
  PpdevLink(const PpdevLink&) = delete;
  PpdevLink& operator=(const PpdevLink&) = delete;

  // `port` and `printer` must be those the link was opened for. A write or
  // read that the driver refuses throws LinkError naming the device.
  void write_data(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t read_status(std::uint16_t printer) override;

 private:
  class Device;
  std::uint16_t port_;
  std::uint16_t printer_;
  std::unique_ptr<Device> data_;
  std::unique_ptr<Device> status_;  // empty when the status is read from the data device
  std::uint8_t shadow_ = 0;         // the last byte written; the register is never read back
  bool shadow_known_ = false;
};

}  // namespace vornik
