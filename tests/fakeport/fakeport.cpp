// A parallel port for the tests, at the system-call boundary: preloaded into a
// program, it serves /dev/parportN and /proc/sys/dev/parport from the folder
// named by FAKEPORT_DIR (dev/parportN, proc/parportN/base-addr) and answers the
// ppdev ioctls on those devices. The data lines of the encoder's port drive the
// serial EEPROM model of the loader, kept in FAKEPORT_DIR/memory.eep; the
// paper-end bit of the ready port's status follows the encoder's ready line.
// Every claim, release, data write and change of a status read goes to
// FAKEPORT_DIR/log, one line each:
//   open N | claim N | release N | close N | datadir N D | write N V | status N 0xSS
// and, when the memory saw breaches of the bus protocol, "faults COUNT" at the release.
//
// Settings (environment):
//   FAKEPORT_DIR            the folder (required; without it nothing is faked)
//   FAKEPORT_ENCODER_PORT   parport whose data lines reach the memory (0)
//   FAKEPORT_READY_PORT     parport whose paper-end line is the ready line (0)
//   FAKEPORT_CYCLE_MS       the encoder's play-out cycle; the ready pulse is a
//                           twentieth of it (the encoder's 1.7516 s)
//   FAKEPORT_CLAIM_FAIL     parport whose claim fails with ENXIO
//   FAKEPORT_CLAIM_BLOCK_MS a claim waits this long for another program to
//                           release the port, -1 for ever; a signal that comes
//                           meanwhile ends the claim with EINTR, as the driver does
//   FAKEPORT_DENY           parport whose device open fails with EACCES
//   FAKEPORT_DATADIR_FAIL   parport whose data lines cannot be set to drive
//                           (PPDATADIR fails with EIO)
//   FAKEPORT_STATUS_FAIL    parport whose status cannot be read (PPRSTATUS fails
//                           with EIO)
//   FAKEPORT_EIO_AFTER      after this many data writes the next one fails with
//                           EIO, once
//   FAKEPORT_SIGTERM_AFTER  the process sends itself SIGTERM at this data write
#include <fcntl.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "fake_machine.h"
#include "port/wiring.h"

namespace fake {
namespace {

// Idle lines of a port as PPRSTATUS reads them: busy released (bit 7 reads 0),
// acknowledge, select and error high, bits 0 to 2 read as 1; paper end (bit 5)
// floats high where nothing drives it.
constexpr unsigned char kIdleStatus = 0x5F;
constexpr unsigned char kPaperEnd = vornik::kReadyBit;

constexpr char kDevice[] = "/dev/parport";

struct Device {
  int number;
  bool claimed = false;
};

// The one fake machine of the process.
struct PortMachine : Machine {
  std::map<int, Device> open_devices;  // by file descriptor
  std::map<int, unsigned char> last_status;
  long writes = 0;
  std::optional<Clock::time_point> claim_free_at;

  PortMachine() : Machine("FAKEPORT_DIR", "FAKEPORT_CYCLE_MS") {}

  int claim(Device& device) {
    if (setting("FAKEPORT_CLAIM_FAIL") == device.number) {
      errno = ENXIO;
      return -1;
    }
    if (const auto block = setting("FAKEPORT_CLAIM_BLOCK_MS")) {
      if (!claim_free_at) {
        claim_free_at = *block < 0 ? Clock::time_point::max()
                                   : Clock::now() + std::chrono::milliseconds(*block);
      }
      // The other program holds the port until then; a signal ends the wait, as
      // the driver's does. Signals stay blocked outside ppoll, which lets them in
      // only while it waits: one that comes between two slices is not lost.
      sigset_t all, before;
      sigfillset(&all);
      sigprocmask(SIG_BLOCK, &all, &before);
      while (Clock::now() < *claim_free_at) {
        const timespec slice{0, 2'000'000};
        if (ppoll(nullptr, 0, &slice, &before) != 0 && errno == EINTR) {
          sigprocmask(SIG_SETMASK, &before, nullptr);
          errno = EINTR;
          return -1;
        }
      }
      sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    device.claimed = true;
    log("claim %d", device.number);
    return 0;
  }

  int write_data(Device& device, unsigned char value) {
    if (!device.claimed) {
      errno = EINVAL;
      return -1;
    }
    if (io_error_now("FAKEPORT_EIO_AFTER", writes)) {
      errno = EIO;
      log("eio %d", device.number);
      return -1;
    }
    ++writes;
    log("write %d %d", device.number, value);
    if (device.number == setting("FAKEPORT_ENCODER_PORT").value_or(0)) {
      const vornik::BusLines lines = vornik::bus_lines(value);
      drive_memory(lines.clock, lines.data);
    }
    terminate_at("FAKEPORT_SIGTERM_AFTER", writes);
    return 0;
  }

  int read_status(Device& device, unsigned char& status) {
    if (!device.claimed) {
      errno = EINVAL;
      return -1;
    }
    if (setting("FAKEPORT_STATUS_FAIL") == device.number) {
      errno = EIO;
      log("status-eio %d", device.number);
      return -1;
    }
    status = kIdleStatus | kPaperEnd;
    if (device.number == setting("FAKEPORT_READY_PORT").value_or(0)) {
      status = static_cast<unsigned char>(kIdleStatus | (ready_now() ? kPaperEnd : 0));
    }
    const auto last = last_status.find(device.number);
    if (last == last_status.end() || last->second != status) {
      last_status[device.number] = status;
      log("status %d 0x%02x", device.number, status);
    }
    return 0;
  }

  void release(Device& device) {
    if (!device.claimed) return;
    device.claimed = false;
    log("release %d", device.number);
    if (device.number != setting("FAKEPORT_ENCODER_PORT").value_or(0)) return;
    finish_load();
  }
};

PortMachine& machine() {
  static PortMachine* the_machine = new PortMachine;  // lives until the process ends
  return *the_machine;
}

}  // namespace

std::string redirect(const char* path) {
  if (!machine().faking() || path == nullptr) return path ? path : "";
  static constexpr char kProc[] = "/proc/sys/dev/parport";
  if (std::strncmp(path, kDevice, sizeof kDevice - 1) == 0) {
    return machine().dir() + kDevice + (path + sizeof kDevice - 1);
  }
  if (std::strncmp(path, kProc, sizeof kProc - 1) == 0) {
    return machine().dir() + "/proc" + (path + sizeof kProc - 1);
  }
  return path;
}

int opened(int fd, const char* path) {
  const int number = device_number(path, kDevice);
  if (fd >= 0 && number >= 0 && machine().faking()) {
    machine().open_devices[fd] = Device{number};
    machine().log("open %d", number);
  }
  return fd;
}

bool denied(const char* path) {
  const int number = device_number(path, kDevice);
  if (number < 0 || !machine().faking() || setting("FAKEPORT_DENY") != number) return false;
  errno = EACCES;
  return true;
}

}  // namespace fake

using fake::machine;
using fake::next;

extern "C" {

FILE* fopen(const char* path, const char* mode) {
  const std::string real = fake::redirect(path);
  return next<FILE* (*)(const char*, const char*)>("fopen")(real.c_str(), mode);
}

FILE* fopen64(const char* path, const char* mode) {
  const std::string real = fake::redirect(path);
  return next<FILE* (*)(const char*, const char*)>("fopen64")(real.c_str(), mode);
}

int lstat(const char* path, struct stat* buf) noexcept {
  const std::string real = fake::redirect(path);
  return next<int (*)(const char*, struct stat*)>("lstat")(real.c_str(), buf);
}

int access(const char* path, int how) noexcept {
  const std::string real = fake::redirect(path);
  return next<int (*)(const char*, int)>("access")(real.c_str(), how);
}

int close(int fd) {
  fake::PortMachine& m = machine();
  if (const auto it = m.open_devices.find(fd); it != m.open_devices.end()) {
    m.release(it->second);
    m.log("close %d", it->second.number);
    m.open_devices.erase(it);
  }
  return next<int (*)(int)>("close")(fd);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  fake::PortMachine& m = machine();
  const auto it = m.open_devices.find(fd);
  if (it == m.open_devices.end()) {
    return next<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, argument);
  }
  fake::Device& device = it->second;
  switch (request) {
    case PPCLAIM:
      return m.claim(device);
    case PPRELEASE:
      if (!device.claimed) {
        errno = EINVAL;
        return -1;
      }
      m.release(device);
      return 0;
    case PPDATADIR:
      if (!device.claimed) {
        errno = EINVAL;
        return -1;
      }
      if (fake::setting("FAKEPORT_DATADIR_FAIL") == device.number) {
        errno = EIO;
        m.log("datadir-eio %d", device.number);
        return -1;
      }
      m.log("datadir %d %d", device.number, *static_cast<int*>(argument));
      return 0;
    case PPWDATA:
      return m.write_data(device, *static_cast<unsigned char*>(argument));
    case PPRSTATUS:
      return m.read_status(device, *static_cast<unsigned char*>(argument));
    default:
      errno = ENOTTY;
      return -1;
  }
}

}  // extern "C"
