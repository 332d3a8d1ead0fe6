// Every GPIO ioctl is in this file.
#include "common/gpio.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/gpio.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace station {
namespace {

std::string reason(int error) { return std::strerror(error); }

// At most nine digits, so that the largest, 999999999, fits an unsigned and the std::stoul calls
// behind this check cannot throw; empty text is no number.
bool all_digits(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The text of a fixed-size name field of the kernel, which may lack its terminator.
template <std::size_t N>
std::string field(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

// The number after "gpiochip" in a device's file name, or nullopt.
std::optional<unsigned> chip_number(std::string_view file_name) {
  constexpr std::string_view kPrefix = "gpiochip";
  if (file_name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const std::string_view digits = file_name.substr(kPrefix.size());
  if (!all_digits(digits)) return std::nullopt;
  return static_cast<unsigned>(std::stoul(std::string(digits)));
}

std::string user_name() {
  // The effective user is the one open() is judged by; without a passwd entry, $USER stays in the
  // printed command for the shell to fill in.
  const passwd* user = getpwuid(geteuid());
  return user != nullptr ? user->pw_name : "$USER";
}

}  // namespace

std::vector<std::string> gpio_chip_paths(const std::string& dev) {
  // Pairs sort by number first, so gpiochip2 comes before gpiochip10, which sorting the paths as
  // text would reverse.
  std::vector<std::pair<unsigned, std::string>> chips;
  std::error_code error;
  // A folder that cannot be read gives an empty list, and a failure midway the chips found so far;
  // neither is reported to the caller.
  for (std::filesystem::directory_iterator it(dev, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (const auto number = chip_number(name)) chips.emplace_back(*number, dev + "/" + name);
  }
  std::sort(chips.begin(), chips.end());
  std::vector<std::string> paths;
  for (auto& chip : chips) paths.push_back(std::move(chip.second));
  return paths;
}

std::string gpio_open_failure(const std::string& path, int error) {
  std::string text = path + ": cannot open: " + reason(error);
  if (error == ENOENT) return text + " (no such GPIO chip; portcheck --gpio lists the chips)";
  if (error != EACCES && error != EPERM) return text;
  struct stat device {};
  // The group hint needs both read and write for the group, as GpioChip opens with O_RDWR, and a
  // group other than root's: a device with mode 0660 and group gpio gets it, one with group 0
  // falls through to the udev advice.
  if (::stat(path.c_str(), &device) == 0 && (device.st_mode & S_IRGRP) != 0 &&
      (device.st_mode & S_IWGRP) != 0 && device.st_gid != 0) {
    const group* owners = getgrgid(device.st_gid);
    const std::string name = owners != nullptr ? owners->gr_name : std::to_string(device.st_gid);
    return text + " (the group " + name + " may use it: sudo usermod -aG " + name + " " +
           user_name() + ", then log in again)";
  }
  return text +
         " (only root may use it: a udev rule can give the GPIO chips a group, such as "
         "gpio, for their users to join)";
}

GpioChip::GpioChip(std::string path) : path_(std::move(path)) {
  fd_.Reset(::open(path_.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd_.valid()) throw GpioError(gpio_open_failure(path_, errno));
  gpiochip_info info{};
  // A successful open does not prove the path is a GPIO chip; this query does. If it throws, fd_
  // is already constructed and closes the descriptor.
  if (::ioctl(fd_.get(), GPIO_GET_CHIPINFO_IOCTL, &info) != 0) {
    throw GpioError(path_ + ": not a GPIO chip: " + reason(errno));
  }
  info_ = {field(info.name), field(info.label), info.lines};
}

std::string GpioChip::shown_name() const {
  const std::string name =
      info_.name.empty() ? std::filesystem::path(path_).filename().string() : info_.name;
  return info_.label.empty() ? name : name + " [" + info_.label + "]";
}

// Asks the kernel afresh on each call, so the answer is a snapshot: `used` and `consumer` can
// change right after it returns.
GpioLineInfo GpioChip::line(unsigned offset) const {
  gpio_v2_line_info info{};
  info.offset = offset;
  if (::ioctl(fd_.get(), GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) {
    throw GpioError(path_ + ": cannot read line " + std::to_string(offset) + ": " + reason(errno));
  }
  return {offset,
          field(info.name),
          field(info.consumer),
          (info.flags & GPIO_V2_LINE_FLAG_USED) != 0,
          (info.flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0,
          (info.flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0};
}

unsigned GpioChip::find_line(const std::string& line) const {
  // Digits are taken as an offset before names are tried, so a line whose name is a short number
  // can be reached only by its offset. With 54 lines, "53" is accepted and "54" refused.
  if (all_digits(line)) {
    const unsigned long offset = std::stoul(line);
    if (offset >= info_.lines) {
      throw GpioError(shown_name() + " has no line " + line +
                      (info_.lines == 0
                           ? " (it has none)"
                           : " (its lines are 0 to " + std::to_string(info_.lines - 1) + ")"));
    }
    return static_cast<unsigned>(offset);
  }
  // One ioctl per line until the first match, so the lowest offset wins where names repeat. An
  // empty `line` would match the first unnamed line; parse_gpio_wiring lets no empty part through.
  for (unsigned offset = 0; offset < info_.lines; ++offset) {
    if (this->line(offset).name == line) return offset;
  }
  throw GpioError(shown_name() + " has no line named \"" + line +
                  "\" (portcheck --gpio lists its lines)");
}

std::string find_gpio_chip(const std::string& chip, const std::string& dev) {
  // A path, a number or a gpiochipN name is turned into a path without looking whether the device
  // exists; opening it tells. "01" becomes gpiochip1, as std::stoul drops the zero.
  if (!chip.empty() && chip.front() == '/') return chip;
  if (all_digits(chip)) return dev + "/gpiochip" + std::to_string(std::stoul(chip));
  if (chip_number(chip)) return dev + "/" + chip;
  const std::vector<std::string> paths = gpio_chip_paths(dev);
  std::string there;
  for (const std::string& path : paths) {
    // A chip that cannot be opened cannot be matched by its label, but it does not stop the search
    // and is still listed, by file name.
    try {
      const GpioChip candidate(path);
      if (candidate.info().label == chip) return path;
      there += (there.empty() ? "" : ", ") + candidate.shown_name();
    } catch (const GpioError&) {
      there += (there.empty() ? "" : ", ") + std::filesystem::path(path).filename().string();
    }
  }
  throw GpioError("no GPIO chip is named or labelled \"" + chip + "\" (" +
                  (paths.empty() ? "this machine has none" : "there are " + there) + ")");
}

std::optional<GpioWiring> parse_gpio_wiring(std::string_view text) {
  // The last colon splits, so the chip part may itself hold colons. In "gpiochip0:17,27,22" it is
  // at 9, leaving "17,27,22".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  GpioWiring wiring;
  wiring.chip = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  for (std::size_t i = 0; i < wiring.lines.size(); ++i) {
    const std::size_t comma = rest.find(',');
    const bool last = i + 1 == wiring.lines.size();
    // A comma must follow each part but the last: "17,27" fails at i = 1 for want of one,
    // "17,27,22,5" at i = 2 for one too many.
    if (last != (comma == std::string_view::npos)) return std::nullopt;
    wiring.lines[i] = rest.substr(0, comma);
    if (wiring.lines[i].empty()) return std::nullopt;
    if (!last) rest = rest.substr(comma + 1);
  }
  return wiring;
}

EncoderLines::EncoderLines(const GpioWiring& wiring, bool ready_inverted, const char* consumer,
                           const std::string& dev) {
  chip_path_ = find_gpio_chip(wiring.chip, dev);
  // Needed only to look up and request the lines: it is closed when the constructor ends, while
  // the request's own descriptor goes on holding them.
  const GpioChip chip(chip_path_);
  chip_name_ = chip.shown_name();
  static constexpr const char* kRoles[] = {"clock", "data", "ready"};
  std::array<unsigned, 3> offsets{};
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    offsets[i] = chip.find_line(wiring.lines[i]);
    const GpioLineInfo info = chip.line(offsets[i]);
    line_names_[i] = std::to_string(offsets[i]) + (info.name.empty() ? "" : " (" + info.name + ")");
    // Two spellings can mean one line, such as 17 and GPIO17, so the offsets are compared rather
    // than the operator's text.
    for (std::size_t before = 0; before < i; ++before) {
      if (offsets[before] == offsets[i]) {
        throw GpioError(std::string("the ") + kRoles[before] + " and the " + kRoles[i] +
                        " line are both line " + line_names_[i] + " of " + chip_name_ +
                        ": the three lines must differ");
      }
    }
    // Checked ahead of the request so that the message can name the holder. Another program can
    // still take the line in between, which the request then reports as EBUSY.
    if (info.used) {
      throw GpioError(
          "line " + line_names_[i] + " of " + chip_name_ + " is in use by " +
          (info.consumer.empty() ? "another program or the kernel" : "\"" + info.consumer + "\"") +
          ": free it, or choose another line for the " + kRoles[i] + " line");
    }
  }

  gpio_v2_line_request request{};
  // The order here fixes the bit positions: in the masks and values below, bit i means offsets[i],
  // not line i of the chip.
  std::copy(offsets.begin(), offsets.end(), request.offsets);
  request.num_lines = offsets.size();
  // The request starts zeroed and the last byte is left alone, so a consumer name that is too long
  // is cut and stays terminated.
  std::strncpy(request.consumer, consumer, sizeof request.consumer - 1);
  // Every line an output, but the ready line (index 2) an input; the outputs start at 0.
  request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  request.config.num_attrs = 2;
  // Attribute 0 replaces the default flags for the ready line alone, mask 1 << 2 = 4; attribute 1
  // gives the start values of clock and data, mask 1 | 2 = 3.
  request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
  request.config.attrs[0].attr.flags =
      GPIO_V2_LINE_FLAG_INPUT | (ready_inverted ? GPIO_V2_LINE_FLAG_ACTIVE_LOW : 0);
  request.config.attrs[0].mask = 1u << kReady;
  request.config.attrs[1].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  request.config.attrs[1].attr.values = 0;
  request.config.attrs[1].mask = (1u << kClock) | (1u << kData);
  if (::ioctl(chip.fd(), GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
    // Saved first, as building the message may change errno.
    const int error = errno;
    throw GpioError(chip_path_ + ": cannot request the lines " + line_names_[kClock] + ", " +
                    line_names_[kData] + " and " + line_names_[kReady] + ": " + reason(error) +
                    (error == EBUSY ? " (another program holds one of them)" : ""));
  }
  request_.Reset(request.fd);
}

void EncoderLines::set(bool clock, bool data) {
  gpio_v2_line_values values{};
  // Both lines go in one call: set(true, false) gives mask 3 and bits 1, so clock becomes 1 and
  // data 0.
  values.mask = (1u << kClock) | (1u << kData);
  values.bits = (clock ? 1u << kClock : 0) | (data ? 1u << kData : 0);
  if (::ioctl(request_.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0) {
    throw GpioError(chip_path_ + ": cannot set the lines " + line_names_[kClock] + " and " +
                    line_names_[kData] + ": " + reason(errno));
  }
}

bool EncoderLines::ready() {
  gpio_v2_line_values values{};
  values.mask = 1u << kReady;
  if (::ioctl(request_.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0) {
    throw GpioError(chip_path_ + ": cannot read the line " + line_names_[kReady] + ": " +
                    reason(errno));
  }
  // The kernel has already applied the active-low flag, so with `ready_inverted` a low pin reads
  // as true.
  return (values.bits & (1u << kReady)) != 0;
}

}  // namespace station
