// Every ioctl of the parallel port is in this file.
#include "port/ppdev.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace vornik {
namespace {

std::string reason() { return std::strerror(errno); }

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

void no_action(int) {}

// SIGALRM every `period` for as long as the object lives, with a handler that
// does nothing and no SA_RESTART: a claim that the driver keeps waiting returns
// EINTR each time, so that the wait can look at the keyboard and the signals.
class Ticks {
 public:
  explicit Ticks(std::chrono::microseconds period) {
    struct sigaction action {};
    action.sa_handler = no_action;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &saved_action_);
    const timeval every{static_cast<time_t>(period.count() / 1'000'000),
                        static_cast<suseconds_t>(period.count() % 1'000'000)};
    const itimerval timer{every, every};
    setitimer(ITIMER_REAL, &timer, &saved_timer_);
  }
  ~Ticks() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved_action_, nullptr);
    setitimer(ITIMER_REAL, &saved_timer_, nullptr);
  }
  Ticks(const Ticks&) = delete;
  Ticks& operator=(const Ticks&) = delete;

 private:
  struct sigaction saved_action_ {};
  itimerval saved_timer_{};
};

// Claims the open device `fd`; with `wait.go_on`, a claim that another program
// holds up is announced and waited for as ClaimWait says.
void claim(int fd, const std::string& path, const ClaimWait& wait) {
  const std::string failed = path + ": cannot claim the port: ";
  if (!wait.go_on) {
    if (::ioctl(fd, PPCLAIM) != 0) throw LinkError(failed + reason());
    return;
  }
  const Ticks ticks(ClaimWait::kClaimPoll);
  bool announced = false;
  while (::ioctl(fd, PPCLAIM) != 0) {
    if (errno != EINTR) throw LinkError(failed + reason());
    if (!announced && wait.notices != nullptr) {
      *wait.notices << "vornik: " << path
                    << " is held by another program: waiting for it (Esc ends the wait)\n"
                    << std::flush;
    }
    announced = true;
    if (!wait.go_on()) throw LinkError(failed + "the wait for it was ended by Esc");
  }
}

}  // namespace

// One /dev/parportN, open and claimed for as long as the object lives.
class PpdevLink::Device {
 public:
  Device(std::string path, const ClaimWait& wait) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw LinkError(path_ + ": cannot open: " + reason());
    try {
      claim(fd_, path_, wait);
    } catch (...) {
      ::close(fd_);
      throw;
    }
    int forward = 0;
    if (::ioctl(fd_, PPDATADIR, &forward) != 0) {
      const std::string why = reason();
      ::ioctl(fd_, PPRELEASE);
      ::close(fd_);
      throw LinkError(path_ + ": cannot drive the data lines: " + why);
    }
  }
  ~Device() {
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  void write_data(std::uint8_t value) {
    unsigned char byte = value;
    if (::ioctl(fd_, PPWDATA, &byte) != 0) throw LinkError(path_ + ": cannot write: " + reason());
  }
  std::uint8_t read_status() {
    unsigned char raw = 0;
    if (::ioctl(fd_, PPRSTATUS, &raw) != 0) throw LinkError(path_ + ": cannot read: " + reason());
    return raw;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

int parport_at(std::uint16_t port, const std::string& proc) {
  const std::string wanted =
      "no parallel port has the base address " + std::to_string(port) + " (" + hex(port) + ")";
  std::error_code error;
  std::filesystem::directory_iterator entries(proc, error);
  if (error) throw LinkError(wanted + ": " + proc + ": " + error.message());
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("parport", 0) != 0) continue;
    const std::string digits = name.substr(7);
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream in(entry.path() / "base-addr");
    unsigned long base = 0;
    if (in >> base && base == port) return std::stoi(digits);
  }
  throw LinkError(wanted + " (" + proc + ")");
}

PpdevLink::PpdevLink(std::uint16_t port, std::uint16_t printer, const PpdevPaths& paths,
                     const ClaimWait& wait)
    : port_(port), printer_(printer) {
  const int data_number = parport_at(port, paths.proc);
  data_ = std::make_unique<Device>(paths.dev + "/parport" + std::to_string(data_number), wait);
  if (data_number != printer) {
    status_ = std::make_unique<Device>(paths.dev + "/parport" + std::to_string(printer), wait);
  }
}

PpdevLink::~PpdevLink() {
  if (!shadow_known_ || shadow_ != 0) {
    try {
      write_data(port_, 0);
    } catch (const LinkError&) {
      // The device is released below either way.
    }
  }
}

void PpdevLink::write_data(std::uint16_t port, std::uint8_t value) {
  if (port != port_) throw LinkError("the data port " + std::to_string(port) + " is not claimed");
  shadow_known_ = false;  // a write that fails may or may not have reached the lines
  data_->write_data(value);
  shadow_ = value;
  shadow_known_ = true;
}

std::uint8_t PpdevLink::read_status(std::uint16_t printer) {
  if (printer != printer_) {
    throw LinkError("the printer " + std::to_string(printer) + " is not claimed");
  }
  return bios_status(status_ ? status_->read_status() : data_->read_status());
}

}  // namespace vornik
