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
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "port/eeprom.h"
#include "port/sim_link.h"
#include "port/wiring.h"

namespace {

using Clock = std::chrono::steady_clock;

// Idle lines of a port as PPRSTATUS reads them: busy released (bit 7 reads 0),
// acknowledge, select and error high, bits 0 to 2 read as 1; paper end (bit 5)
// floats high where nothing drives it.
constexpr unsigned char kIdleStatus = 0x5F;
constexpr unsigned char kPaperEnd = vornik::kReadyBit;

std::optional<long> setting(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0') return std::nullopt;
  return value;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

struct Device {
  int number;
  bool claimed = false;
};

// The one fake machine of the process.
struct Machine {
  std::string dir;
  std::map<int, Device> open_devices;  // by file descriptor
  std::map<int, unsigned char> last_status;
  std::optional<vornik::SerialEeprom> eeprom;
  unsigned char data = 0;
  long writes = 0;
  bool eio_done = false;
  std::optional<Clock::time_point> claim_free_at;
  Clock::time_point start = Clock::now();
  std::chrono::nanoseconds cycle = vornik::kEncoderCycle;

  Machine() {
    if (const char* d = std::getenv("FAKEPORT_DIR")) dir = d;
    if (const auto ms = setting("FAKEPORT_CYCLE_MS"); ms && *ms > 0) {
      cycle = std::chrono::milliseconds(*ms);
    }
  }

  void log(const char* format, ...) {
    const std::string path = dir + "/log";
    FILE* out = next<FILE* (*)(const char*, const char*)>("fopen")(path.c_str(), "a");
    if (out == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fputc('\n', out);
    std::fclose(out);
  }

  // The faked file for a path of the machine, or the path itself.
  std::string redirect(const char* path) const {
    if (dir.empty() || path == nullptr) return path ? path : "";
    static constexpr char kDev[] = "/dev/parport";
    static constexpr char kProc[] = "/proc/sys/dev/parport";
    if (std::strncmp(path, kDev, sizeof kDev - 1) == 0) return dir + "/dev/parport" + (path + 12);
    if (std::strncmp(path, kProc, sizeof kProc - 1) == 0) {
      return dir + "/proc" + (path + sizeof kProc - 1);
    }
    return path;
  }

  // The parport number of /dev/parportN, or -1.
  static int device_number(const char* path) {
    if (path == nullptr || std::strncmp(path, "/dev/parport", 12) != 0) return -1;
    const char* digits = path + 12;
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) return -1;
    return std::atoi(digits);
  }

  vornik::SerialEeprom& memory() {
    if (!eeprom) {
      vornik::SerialEeprom::Memory bytes;
      bytes.fill(0xFF);
      const std::string path = dir + "/memory.eep";
      if (FILE* in = next<FILE* (*)(const char*, const char*)>("fopen")(path.c_str(), "rb")) {
        if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) bytes.fill(0xFF);
        std::fclose(in);
      }
      eeprom.emplace(bytes);
    }
    return *eeprom;
  }

  void save_memory() {
    if (!eeprom || !eeprom->written()) return;
    const std::string path = dir + "/memory.eep", temp = path + ".new";
    FILE* out = next<FILE* (*)(const char*, const char*)>("fopen")(temp.c_str(), "wb");
    if (out == nullptr) return;
    std::fwrite(eeprom->memory().data(), 1, eeprom->memory().size(), out);
    std::fclose(out);
    std::rename(temp.c_str(), path.c_str());
  }

  bool ready_now() const { return (Clock::now() - start) % cycle < cycle / 20; }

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
    if (const auto after = setting("FAKEPORT_EIO_AFTER"); after && writes == *after && !eio_done) {
      eio_done = true;
      errno = EIO;
      log("eio %d", device.number);
      return -1;
    }
    ++writes;
    log("write %d %d", device.number, value);
    if (device.number == setting("FAKEPORT_ENCODER_PORT").value_or(0)) {
      const vornik::BusLines lines = vornik::bus_lines(value);
      memory().drive(Clock::now(), lines.clock, lines.data);
    }
    if (setting("FAKEPORT_SIGTERM_AFTER") == writes) kill(getpid(), SIGTERM);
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
    // The memory model names each kind of fault; the log only counts them.
    if (eeprom && eeprom->faults().total() > 0) log("faults %d", eeprom->faults().total());
    save_memory();
  }
};

Machine& machine() {
  static Machine* the_machine = new Machine;  // lives until the process ends
  return *the_machine;
}

int opened(int fd, const char* path) {
  const int number = Machine::device_number(path);
  if (fd >= 0 && number >= 0 && !machine().dir.empty()) {
    machine().open_devices[fd] = Device{number};
    machine().log("open %d", number);
  }
  return fd;
}

bool denied(const char* path) {
  const int number = Machine::device_number(path);
  if (number < 0 || machine().dir.empty() || setting("FAKEPORT_DENY") != number) return false;
  errno = EACCES;
  return true;
}

mode_t mode_of(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// An open of `path`: refused where the test denies the device, else `real_open` of the path
// redirected into the fake machine, the device noted when it is one.
template <typename RealOpen>
int open_redirected(const char* path, const RealOpen& real_open) {
  if (denied(path)) return -1;
  const std::string real = machine().redirect(path);
  return opened(real_open(real.c_str()), path);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return open_redirected(path, [&](const char* real) {
    return next<int (*)(const char*, int, ...)>("open")(real, flags, mode);
  });
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return open_redirected(path, [&](const char* real) {
    return next<int (*)(const char*, int, ...)>("open64")(real, flags, mode);
  });
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return open_redirected(path, [&](const char* real) {
    return next<int (*)(int, const char*, int, ...)>("openat")(dirfd, real, flags, mode);
  });
}

FILE* fopen(const char* path, const char* mode) {
  const std::string real = machine().redirect(path);
  return next<FILE* (*)(const char*, const char*)>("fopen")(real.c_str(), mode);
}

FILE* fopen64(const char* path, const char* mode) {
  const std::string real = machine().redirect(path);
  return next<FILE* (*)(const char*, const char*)>("fopen64")(real.c_str(), mode);
}

int stat(const char* path, struct stat* buf) noexcept {
  const std::string real = machine().redirect(path);
  return next<int (*)(const char*, struct stat*)>("stat")(real.c_str(), buf);
}

int lstat(const char* path, struct stat* buf) noexcept {
  const std::string real = machine().redirect(path);
  return next<int (*)(const char*, struct stat*)>("lstat")(real.c_str(), buf);
}

int access(const char* path, int how) noexcept {
  const std::string real = machine().redirect(path);
  return next<int (*)(const char*, int)>("access")(real.c_str(), how);
}

int close(int fd) {
  Machine& m = machine();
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
  Machine& m = machine();
  const auto it = m.open_devices.find(fd);
  if (it == m.open_devices.end()) {
    return next<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, argument);
  }
  Device& device = it->second;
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
      if (setting("FAKEPORT_DATADIR_FAIL") == device.number) {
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
