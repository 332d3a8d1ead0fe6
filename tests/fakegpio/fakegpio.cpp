// GPIO chips for the tests, at the system-call boundary: preloaded into a program, it serves
// /dev/gpiochipN from the folder named by FAKEGPIO_DIR (dev/gpiochipN; a listing of /dev
// lists that folder's dev/) and answers the GPIO character device's ioctls on them: chip and
// line information, line requests (v2), and getting and setting the requested lines' values.
// The encoder hangs on three lines of one chip as on a printer port's pins: its clock and
// data outputs drive the serial EEPROM model of the loader (a line at 1 pulls its bus line
// low), kept in FAKEGPIO_DIR/memory.eep, and its ready input follows the encoder's ready
// line. Every request, release, set and change of a read goes to FAKEGPIO_DIR/log, one line
// each:
//   open N | close N | request N OFFSETS out O=V... in O [active-low O...] | set O=V O=V
//   | ready O=V | release N | eio N
// and, when the memory saw breaches of the bus protocol, "faults COUNT" at the release.
//
// Settings (environment):
//   FAKEGPIO_DIR           the folder (required; without it nothing is faked)
//   FAKEGPIO_LINES         lines of each chip (32); line N is named GPIO<N>
//   FAKEGPIO_ENCODER       where the encoder hangs: CHIP:CLOCK,DATA,READY offsets (0:17,27,22)
//   FAKEGPIO_READY_LOW     1: the encoder's interface inverts the ready line (low while ready)
//   FAKEGPIO_CYCLE_MS      the encoder's play-out cycle; the ready pulse is a twentieth of it
//   FAKEGPIO_USED          OFFSET:CONSUMER, a line of chip 0 that another program holds
//   FAKEGPIO_DENY          chip whose open fails with EACCES
//   FAKEGPIO_EIO_AFTER     after this many sets the next one fails with EIO, once
//   FAKEGPIO_SIGTERM_AFTER the process sends itself SIGTERM at this set
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_machine.h"

namespace fake {
namespace {

constexpr char kDevice[] = "/dev/gpiochip";

template <std::size_t N>
void put_name(char (&field)[N], const std::string& text) {
  std::strncpy(field, text.c_str(), N - 1);
}

struct Line {
  unsigned offset;
  bool output;
  bool active_low;
  bool level;  // the electrical level, true = high
};

struct Request {
  int chip;
  std::string consumer;
  std::vector<Line> lines;  // in the order of the request
};

// Where the encoder hangs.
struct Encoder {
  int chip = 0;
  unsigned clock = 17, data = 27, ready = 22;
};

// The one fake machine of the process.
struct ChipMachine : Machine {
  std::map<int, int> chips;         // open chip descriptors: chip number
  std::map<int, Request> requests;  // open request descriptors
  Encoder encoder;
  unsigned lines = 32;
  long sets = 0;
  std::optional<bool> last_ready;

  ChipMachine() : Machine("FAKEGPIO_DIR", "FAKEGPIO_CYCLE_MS") {
    if (const auto n = setting("FAKEGPIO_LINES"); n && *n >= 0 && *n <= 512) {
      lines = static_cast<unsigned>(*n);
    }
    if (const char* e = std::getenv("FAKEGPIO_ENCODER")) {
      std::sscanf(e, "%d:%u,%u,%u", &encoder.chip, &encoder.clock, &encoder.data, &encoder.ready);
    }
  }

  // Who holds line `offset` of chip `chip`: a request of this process, the setting, or no one.
  std::optional<std::string> holder(int chip, unsigned offset) const {
    for (const auto& [fd, request] : requests) {
      if (request.chip != chip) continue;
      for (const Line& line : request.lines) {
        if (line.offset == offset) return request.consumer;
      }
    }
    if (const char* used = std::getenv("FAKEGPIO_USED"); used != nullptr && chip == 0) {
      char* end = nullptr;
      if (std::strtoul(used, &end, 10) == offset && *end == ':') return std::string(end + 1);
    }
    return std::nullopt;
  }

  // The encoder's ready line as it reaches the chip's pin.
  bool ready_level() const {
    return setting("FAKEGPIO_READY_LOW") == 1 ? !ready_now() : ready_now();
  }

  int chip_info(int chip, gpiochip_info& info) const {
    info = {};
    put_name(info.name, "gpiochip" + std::to_string(chip));
    put_name(info.label, "fake-gpio-" + std::to_string(chip));
    info.lines = lines;
    return 0;
  }

  int line_info(int chip, gpio_v2_line_info& info) const {
    const unsigned offset = info.offset;
    if (offset >= lines) {
      errno = EINVAL;
      return -1;
    }
    info = {};
    info.offset = offset;
    put_name(info.name, "GPIO" + std::to_string(offset));
    info.flags = GPIO_V2_LINE_FLAG_INPUT;
    if (const auto who = holder(chip, offset)) {
      info.flags |= GPIO_V2_LINE_FLAG_USED;
      put_name(info.consumer, *who);
    }
    return 0;
  }

  // A line's flags in a request's configuration: the last attribute that names it, else the
  // default.
  static std::uint64_t flags_of(const gpio_v2_line_config& config, std::size_t index) {
    std::uint64_t flags = config.flags;
    for (std::uint32_t a = 0; a < config.num_attrs && a < GPIO_V2_LINE_NUM_ATTRS_MAX; ++a) {
      const gpio_v2_line_config_attribute& attr = config.attrs[a];
      if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && (attr.mask >> index & 1) != 0) {
        flags = attr.attr.flags;
      }
    }
    return flags;
  }

  static bool output_value(const gpio_v2_line_config& config, std::size_t index) {
    bool value = false;
    for (std::uint32_t a = 0; a < config.num_attrs && a < GPIO_V2_LINE_NUM_ATTRS_MAX; ++a) {
      const gpio_v2_line_config_attribute& attr = config.attrs[a];
      if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES && (attr.mask >> index & 1) != 0) {
        value = (attr.attr.values >> index & 1) != 0;
      }
    }
    return value;
  }

  int request_lines(int chip_fd, int chip, gpio_v2_line_request& request) {
    if (request.num_lines == 0 || request.num_lines > GPIO_V2_LINES_MAX) {
      errno = EINVAL;
      return -1;
    }
    Request made{chip, std::string(request.consumer, strnlen(request.consumer, 32)), {}};
    std::string text = "request " + std::to_string(chip) + " ", outputs, inputs, low;
    for (std::size_t i = 0; i < request.num_lines; ++i) {
      const unsigned offset = request.offsets[i];
      if (offset >= lines) {
        errno = EINVAL;
        return -1;
      }
      if (holder(chip, offset)) {
        errno = EBUSY;
        return -1;
      }
      const std::uint64_t flags = flags_of(request.config, i);
      const bool output = (flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0;
      const bool active_low = (flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0;
      const bool level = output && (output_value(request.config, i) != active_low);
      made.lines.push_back({offset, output, active_low, level});
      text += (i == 0 ? "" : ",") + std::to_string(offset);
      const std::string o = std::to_string(offset);
      if (output) {
        outputs += " " + o + "=" + (level ? "1" : "0");
      } else {
        inputs += " " + o;
      }
      if (active_low) low += " " + o;
    }
    const int fd = next<int (*)(int)>("dup")(chip_fd);
    if (fd < 0) return -1;
    requests[fd] = made;
    request.fd = fd;
    log("%s out%s in%s%s%s", text.c_str(), outputs.c_str(), inputs.c_str(),
        low.empty() ? "" : " active-low", low.c_str());
    drive(made);
    return 0;
  }

  // The encoder's memory follows its two lines when the request drives them.
  void drive(const Request& request) {
    if (request.chip != encoder.chip) return;
    std::optional<bool> clock, data;
    for (const Line& line : request.lines) {
      if (!line.output) continue;
      if (line.offset == encoder.clock) clock = line.level;
      if (line.offset == encoder.data) data = line.level;
    }
    // A line at 1 pulls its bus line low, as the port's data pin does.
    if (clock && data) drive_memory(!*clock, !*data);
  }

  int set_values(Request& request, const gpio_v2_line_values& values) {
    if ((values.mask >> request.lines.size()) != 0) {
      errno = EINVAL;
      return -1;
    }
    for (std::size_t i = 0; i < request.lines.size(); ++i) {
      if ((values.mask >> i & 1) != 0 && !request.lines[i].output) {
        errno = EPERM;
        return -1;
      }
    }
    if (io_error_now("FAKEGPIO_EIO_AFTER", sets)) {
      errno = EIO;
      log("eio %d", request.chip);
      return -1;
    }
    ++sets;
    std::string text = "set";
    for (std::size_t i = 0; i < request.lines.size(); ++i) {
      if ((values.mask >> i & 1) == 0) continue;
      Line& line = request.lines[i];
      line.level = ((values.bits >> i & 1) != 0) != line.active_low;
      text += " " + std::to_string(line.offset) + "=" + (line.level ? "1" : "0");
    }
    log("%s", text.c_str());
    drive(request);
    terminate_at("FAKEGPIO_SIGTERM_AFTER", sets);
    return 0;
  }

  int get_values(const Request& request, gpio_v2_line_values& values) {
    if ((values.mask >> request.lines.size()) != 0) {
      errno = EINVAL;
      return -1;
    }
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < request.lines.size(); ++i) {
      if ((values.mask >> i & 1) == 0) continue;
      const Line& line = request.lines[i];
      bool level = line.level;
      if (!line.output) {
        level =
            request.chip == encoder.chip && line.offset == encoder.ready ? ready_level() : false;
      }
      const bool value = level != line.active_low;
      if (value) bits |= std::uint64_t{1} << i;
      if (!line.output && line.offset == encoder.ready && last_ready != value) {
        last_ready = value;
        log("ready %u=%d", line.offset, value ? 1 : 0);
      }
    }
    values.bits = bits;
    return 0;
  }

  void release(const Request& request) {
    log("release %d", request.chip);
    if (request.chip != encoder.chip) return;
    finish_load();
  }
};

ChipMachine& machine() {
  static ChipMachine* the_machine = new ChipMachine;  // lives until the process ends
  return *the_machine;
}

}  // namespace

std::string redirect(const char* path) {
  if (!machine().faking() || path == nullptr) return path ? path : "";
  // The chips, and /dev itself, so that a listing of it finds the fake ones.
  if (device_number(path, kDevice) >= 0 || std::strcmp(path, "/dev") == 0) {
    return machine().dir() + path;
  }
  return path;
}

int opened(int fd, const char* path) {
  const int number = device_number(path, kDevice);
  if (fd >= 0 && number >= 0 && machine().faking()) {
    machine().chips[fd] = number;
    machine().log("open %d", number);
  }
  return fd;
}

bool denied(const char* path) {
  const int number = device_number(path, kDevice);
  if (number < 0 || !machine().faking() || setting("FAKEGPIO_DENY") != number) return false;
  errno = EACCES;
  return true;
}

}  // namespace fake

using fake::machine;
using fake::next;

extern "C" {

DIR* opendir(const char* path) {
  if (machine().faking() && std::strcmp(path, "/dev") == 0) {
    return next<DIR* (*)(const char*)>("opendir")((machine().dir() + "/dev").c_str());
  }
  return next<DIR* (*)(const char*)>("opendir")(path);
}

int close(int fd) {
  fake::ChipMachine& m = machine();
  if (const auto it = m.requests.find(fd); it != m.requests.end()) {
    const fake::Request request = it->second;
    m.requests.erase(it);
    m.release(request);
  } else if (const auto chip = m.chips.find(fd); chip != m.chips.end()) {
    m.log("close %d", chip->second);
    m.chips.erase(chip);
  }
  return next<int (*)(int)>("close")(fd);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  fake::ChipMachine& m = machine();
  if (const auto chip = m.chips.find(fd); chip != m.chips.end()) {
    switch (request) {
      case GPIO_GET_CHIPINFO_IOCTL:
        return m.chip_info(chip->second, *static_cast<gpiochip_info*>(argument));
      case GPIO_V2_GET_LINEINFO_IOCTL:
        return m.line_info(chip->second, *static_cast<gpio_v2_line_info*>(argument));
      case GPIO_V2_GET_LINE_IOCTL:
        return m.request_lines(fd, chip->second, *static_cast<gpio_v2_line_request*>(argument));
      default:
        errno = ENOTTY;
        return -1;
    }
  }
  if (const auto it = m.requests.find(fd); it != m.requests.end()) {
    switch (request) {
      case GPIO_V2_LINE_SET_VALUES_IOCTL:
        return m.set_values(it->second, *static_cast<gpio_v2_line_values*>(argument));
      case GPIO_V2_LINE_GET_VALUES_IOCTL:
        return m.get_values(it->second, *static_cast<gpio_v2_line_values*>(argument));
      default:
        errno = ENOTTY;
        return -1;
    }
  }
  return next<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, argument);
}

}  // extern "C"
