// Every ioctl of the parallel port is in this file.
#include "port/ppdev.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

#include "common/file_descriptor.h"
#include "common/parallel_port.h"

namespace vornik {
namespace {

// Reads errno, so it has to be called before another system call can change it.
std::string reason() { return std::strerror(errno); }

std::string hex(unsigned value) {
  // Room for 0x, the four digits of a 16-bit port and the terminator: 888 gives 0x378.
  char text[8];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Claims the open device `fd`; with `wait.go_on`, a claim that another program
// holds up is announced and waited for as ClaimWait says.
void claim(int fd, const std::string& path, const ClaimWait& wait) {
  const std::string failed = path + ": cannot claim the port: ";
  const auto started = std::chrono::steady_clock::now();
  bool timed_out = false;
  std::function<bool()> go_on = wait.go_on;
  // The timeout works only through go_on. Without a go_on it is ignored, and ClaimPort gets the
  // empty function.
  if (go_on && wait.timeout) {
    go_on = [&] {
      // The time is checked before the caller's own go_on is asked. With a timeout of 500 ms, a
      // call at 499 ms still asks it, and one at 500 ms ends the wait and leaves timed_out set for
      // the message below.
      timed_out = std::chrono::steady_clock::now() - started >= *wait.timeout;
      return !timed_out && wait.go_on();
    };
  }
  const station::Claim claimed = station::ClaimPort(
      fd,
      [&] {
        if (wait.notices == nullptr) return;
        *wait.notices << "vornik: " << path
                      << " is held by another program: waiting for it (Esc ends the wait)\n"
                      << std::flush;
      },
      go_on);
  if (claimed == station::Claim::kFailed) throw LinkError(failed + reason());
  // kGivenUp covers both ends of the wait; timed_out tells the time limit from the user's Esc.
  if (claimed == station::Claim::kGivenUp && timed_out) {
    throw LinkError(failed + "another program still holds it after " + seconds_text(*wait.timeout) +
                    " s");
  }
  if (claimed == station::Claim::kGivenUp)
    throw LinkError(failed + "the wait for it was ended by Esc");
}

}  // namespace

// One /dev/parportN, open and claimed for as long as the object lives.
class PpdevLink::Device {
 public:
  Device(std::string path, const ClaimWait& wait)
      : path_(std::move(path)), fd_(::open(path_.c_str(), O_RDWR | O_CLOEXEC)) {
    if (!fd_.valid()) throw LinkError(path_ + ": cannot open: " + reason());
    claim(fd_.get(), path_, wait);
    // Zero selects the forward direction, in which the port drives its data lines.
    int forward = 0;
    if (::ioctl(fd_.get(), PPDATADIR, &forward) != 0) {
      // Saved before the release, which could overwrite errno. The release is explicit because the
      // destructor does not run for an object whose constructor throws.
      const std::string why = reason();
      ::ioctl(fd_.get(), PPRELEASE);
      throw LinkError(path_ + ": cannot drive the data lines: " + why);
    }
  }
  // Runs before fd_ is destroyed, so the descriptor is still open for the release.
  ~Device() { ::ioctl(fd_.get(), PPRELEASE); }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  void write_data(std::uint8_t value) {
    unsigned char byte = value;
    if (::ioctl(fd_.get(), PPWDATA, &byte) != 0)
      throw LinkError(path_ + ": cannot write: " + reason());
  }
  std::uint8_t read_status() {
    unsigned char raw = 0;
    if (::ioctl(fd_.get(), PPRSTATUS, &raw) != 0)
      throw LinkError(path_ + ": cannot read: " + reason());
    return raw;
  }

 private:
  std::string path_;
  station::FileDescriptor fd_;
};

int parport_at(std::uint16_t port, const std::string& proc) {
  const std::string wanted =
      "no parallel port has the base address " + std::to_string(port) + " (" + hex(port) + ")";
  std::error_code error;
  const std::vector<station::ParallelPort> ports = station::ListParallelPorts(proc, error);
  if (error) throw LinkError(wanted + ": " + proc + ": " + error.message());
  for (const station::ParallelPort& listed : ports) {
    // Matched by I/O base, not by position in the list: the number returned is the N of
    // /dev/parportN.
    if (listed.base == port) return listed.number;
  }
  throw LinkError(wanted + " (" + proc + ")");
}

PpdevLink::PpdevLink(std::uint16_t port, std::uint16_t printer, const PpdevPaths& paths,
                     const ClaimWait& wait)
    : port_(port), printer_(printer) {
  const int data_number = parport_at(port, paths.proc);
  data_ = std::make_unique<Device>(paths.dev + "/parport" + std::to_string(data_number), wait);
  // The printer number is used directly as the parport number. If it equals the data port's
  // number, status_ stays null and one claim serves both, as a second claim would have to wait for
  // the first. With data on parport0 and printer 1, both devices are claimed.
  if (data_number != printer) {
    status_ = std::make_unique<Device>(paths.dev + "/parport" + std::to_string(printer), wait);
  }
}

PpdevLink::~PpdevLink() {
  // Sets the data lines to 0 unless the last write is known to have done so. The devices are
  // members, still claimed while this body runs, and the error is caught because an exception
  // leaving a destructor would end the program.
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
  // Reached only when the device took the value, so a failed write leaves the shadow unknown and
  // the destructor writes 0.
  shadow_known_ = true;
}

std::uint8_t PpdevLink::read_status(std::uint16_t printer) {
  if (printer != printer_) {
    throw LinkError("the printer " + std::to_string(printer) + " is not claimed");
  }
  return bios_status(status_ ? status_->read_status() : data_->read_status());
}

}  // namespace vornik
