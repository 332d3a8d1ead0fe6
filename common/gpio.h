// GPIO lines through the Linux GPIO character device (/dev/gpiochipN, the v2 interface of
// linux/gpio.h): the chips and their lines, and the encoder's three lines requested from one
// chip. Every GPIO ioctl is in gpio.cpp; no sysfs, no memory access.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_descriptor.h"

namespace station {

// A chip or line that cannot be found, opened or requested: names it, the reason and what to
// do, for one line on standard error.
struct GpioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct GpioChipInfo {
  std::string name;   // gpiochip0
  std::string label;  // the driver's name for it, such as pinctrl-bcm2711
  unsigned lines = 0;
};

struct GpioLineInfo {
  unsigned offset = 0;
  std::string name;      // may be empty
  std::string consumer;  // who holds it, may be empty
  bool used = false;     // requested by a program or held by the kernel
  bool output = false;
  bool active_low = false;
};

// The chip devices in `dev` (/dev/gpiochipN), in number order.
std::vector<std::string> gpio_chip_paths(const std::string& dev = "/dev");

// One chip, open for the object's life.
class GpioChip {
 public:
  // Throws GpioError: a missing device, or one this user may not open (with the group that
  // may, or how to give the chips one).
  explicit GpioChip(std::string path);

  const std::string& path() const { return path_; }
  const GpioChipInfo& info() const { return info_; }
  // "gpiochip0 [pinctrl-bcm2711]"
  std::string shown_name() const;
  // Throws GpioError.
  GpioLineInfo line(unsigned offset) const;
  // The line that `line` names: its offset in decimal, else its name. Throws GpioError when
  // the chip has no such line.
  unsigned find_line(const std::string& line) const;
  int fd() const { return fd_.get(); }

 private:
  std::string path_;
  FileDescriptor fd_;
  GpioChipInfo info_;
};

// The chip that `chip` names: /dev/gpiochipN, gpiochipN, N, or the chip's label. Throws
// GpioError naming the chips there are when none is found.
std::string find_gpio_chip(const std::string& chip, const std::string& dev = "/dev");

// Why `path` cannot be opened after open() failed with `error`, and what to do.
std::string gpio_open_failure(const std::string& path, int error);

// The encoder's three lines as the operator names them: CHIP:CLOCK,DATA,READY, such as
// gpiochip0:17,27,22 or gpiochip0:GPIO17,GPIO27,GPIO22.
struct GpioWiring {
  std::string chip;
  std::array<std::string, 3> lines;  // clock, data, ready

  bool operator==(const GpioWiring&) const = default;
};
inline constexpr std::string_view kGpioWiringForm = "CHIP:CLOCK,DATA,READY";

// nullopt when `text` is not of that form, or a part of it is empty.
std::optional<GpioWiring> parse_gpio_wiring(std::string_view text);

// The encoder's lines requested from their chip for as long as the object lives: clock and
// data as outputs that start at 0, ready as an input, read inverted when `ready_inverted`.
// Released when the object ends (the outputs are left as they were last set).
class EncoderLines {
 public:
  static constexpr std::size_t kClock = 0, kData = 1, kReady = 2;

  // Throws GpioError: a chip or line that is not there, the same line twice, a line that
  // another program or the kernel holds, a request the driver refuses.
  EncoderLines(const GpioWiring& wiring, bool ready_inverted, const char* consumer,
               const std::string& dev = "/dev");

  // Sets both outputs at once. Throws GpioError.
  void set(bool clock, bool data);
  // The ready input, after the inversion if any. Throws GpioError.
  bool ready();

  const std::string& chip_path() const { return chip_path_; }
  // "gpiochip0 [label]" and the lines "17 (GPIO17)", clock, data, ready.
  const std::string& chip_name() const { return chip_name_; }
  const std::array<std::string, 3>& line_names() const { return line_names_; }

 private:
  std::string chip_path_;
  std::string chip_name_;
  std::array<std::string, 3> line_names_;
  FileDescriptor request_;
};

}  // namespace station
