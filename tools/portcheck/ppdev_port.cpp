/*
 * Opens a parallel port device, claims it with its data lines at 0 and reads its status register.
 * claim has to succeed before status is used, and failed system calls become a PortError.
 */
#include "ppdev_port.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "common/parallel_port.h"
#include "ports.h"

namespace portcheck {

// device_ must stay declared before fd_: members are initialized in that order, and open reads the
// name from device_ after the move.
PpdevPort::PpdevPort(std::string device)
    : device_(std::move(device)), fd_(::open(device_.c_str(), O_RDWR | O_CLOEXEC)) {
  if (!fd_.valid()) {
    throw PortError(device_ + ": cannot be opened: " + why_not_open(device_, errno));
  }
}

PpdevPort::~PpdevPort() {
  if (claimed_) ::ioctl(fd_.get(), PPRELEASE);
}

bool PpdevPort::claim(const std::function<void()>& held, const std::function<bool()>& go_on) {
  const station::Claim claimed = station::ClaimPort(fd_.get(), held, go_on);
  if (claimed == station::Claim::kGivenUp) return false;
  if (claimed == station::Claim::kFailed) {
    throw PortError(device_ + ": cannot claim the port: " + std::strerror(errno));
  }
  // Set before the data lines are written, so that the destructor still releases the port if that
  // step throws.
  claimed_ = true;
  // The data lines at 0 hold the encoder's bus idle, both lines high.
  int forward = 0;
  unsigned char idle = 0;
  if (::ioctl(fd_.get(), PPDATADIR, &forward) != 0 || ::ioctl(fd_.get(), PPWDATA, &idle) != 0) {
    throw PortError(device_ + ": cannot set the data lines to 0: " + std::strerror(errno));
  }
  return true;
}

std::uint8_t PpdevPort::status() {
  unsigned char raw = 0;
  if (::ioctl(fd_.get(), PPRSTATUS, &raw) != 0) {
    throw PortError(device_ + ": cannot read the status: " + std::strerror(errno));
  }
  return raw;
}

}  // namespace portcheck
