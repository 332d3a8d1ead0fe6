/*
 * Drives one port by ioctls on its ppdev device. The constructor opens the device, claim() takes
 * the port and clears the data lines, and status() reads the register; the destructor releases and
 * closes. claim() must succeed before status(), since ppdev refuses register access on an
 * unclaimed port. The wait for a busy port rests on Ticks, whose SIGALRM breaks the blocking
 * ioctl.
 */
#include "ppdev_port.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ports.h"

namespace portcheck {
namespace {

void no_action(int) {}

// SIGALRM every `period` while the object lives, with a handler that does
// nothing and no SA_RESTART: a claim that the driver holds up returns EINTR.
class Ticks {
 public:
  explicit Ticks(std::chrono::microseconds period) {
    struct sigaction action {};
    action.sa_handler = no_action;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &saved_action_);
    const timeval every{static_cast<time_t>(period.count() / 1'000'000),
                        static_cast<suseconds_t>(period.count() % 1'000'000)};
    // The first tick comes after one period, then repeats: 100 ms is split into 0 s and 100000 us.
    const itimerval timer{every, every};
    setitimer(ITIMER_REAL, &timer, nullptr);
  }
  ~Ticks() {
    // The timer stops before the old handler returns; a later tick could otherwise meet the
    // default action, which ends the process.
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved_action_, nullptr);
  }
  Ticks(const Ticks&) = delete;
  Ticks& operator=(const Ticks&) = delete;

 private:
  struct sigaction saved_action_ {};
};

}  // namespace

PpdevPort::PpdevPort(std::string device) : device_(std::move(device)) {
  fd_ = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) throw PortError(device_ + ": cannot be opened: " + why_not_open(device_, errno));
}

PpdevPort::~PpdevPort() {
  if (claimed_) ::ioctl(fd_, PPRELEASE);
  ::close(fd_);
}

bool PpdevPort::claim(const std::function<void()>& held, const std::function<bool()>& go_on) {
  {
    // Ticks lives only in this block, so the ioctls on the data lines run without the timer.
    const Ticks ticks(kClaimPoll);
    bool announced = false;
    while (::ioctl(fd_, PPCLAIM) != 0) {
      if (errno != EINTR) {
        throw PortError(device_ + ": cannot claim the port: " + std::strerror(errno));
      }
      if (!announced) held();
      announced = true;
      if (!go_on()) return false;
    }
  }
  // Set before the data lines are written, so the destructor releases the port even if that step
  // throws.
  claimed_ = true;
  // The data lines at 0 hold the encoder's bus idle, both lines high.
  int forward = 0;
  unsigned char idle = 0;
  if (::ioctl(fd_, PPDATADIR, &forward) != 0 || ::ioctl(fd_, PPWDATA, &idle) != 0) {
    throw PortError(device_ + ": cannot set the data lines to 0: " + std::strerror(errno));
  }
  return true;
}

std::uint8_t PpdevPort::status() {
  unsigned char raw = 0;
  if (::ioctl(fd_, PPRSTATUS, &raw) != 0) {
    throw PortError(device_ + ": cannot read the status: " + std::strerror(errno));
  }
  return raw;
}

}  // namespace portcheck
