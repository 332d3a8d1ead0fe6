// One parallel port through the Linux ppdev driver, open for as long as the
// object lives and claimed from claim() on; every ioctl is in ppdev_port.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "common/file_descriptor.h"

namespace portcheck {

// Names the device and the reason.
struct PortError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class PpdevPort {
 public:
  // Throws PortError.
  explicit PpdevPort(std::string device);
  // Releases the port if it was claimed.
  ~PpdevPort();
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  // Claims the port and puts 0 on the data lines. While another program holds
  // it, calls `held` once and then `go_on` about every station::kClaimPoll; returns
  // false when `go_on` does. Throws PortError.
  bool claim(const std::function<void()>& held, const std::function<bool()>& go_on);
  // The status register as PPRSTATUS reads it. Throws PortError.
  std::uint8_t status();

  const std::string& device() const { return device_; }

 private:
  std::string device_;
  station::FileDescriptor fd_;
  bool claimed_ = false;
};

}  // namespace portcheck
