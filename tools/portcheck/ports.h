// The machine's parallel ports as the parport driver lists them
// (/proc/sys/dev/parport/parportN) and whether this user can open their ppdev
// devices (/dev/parportN).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/parallel_port.h"

namespace portcheck {

struct Paths {
  std::string dev = "/dev";
  std::string proc = station::kParportProc;
};

// The data port address that the station's configuration gives.
inline constexpr unsigned long kConfigAddress = 888;

struct PortInfo {
  int number = 0;
  std::string device;                 // /dev/parportN
  std::optional<unsigned long> base;  // first number of base-addr
  bool can_open = false;
  std::string why_not;  // when it cannot be opened: the reason and what to do
};

// The ports in number order. Throws std::runtime_error naming the list when
// the driver has none to show (the directory is missing or unreadable).
std::vector<PortInfo> list_ports(const Paths& paths);

// Why `device` cannot be opened after open() failed with `error`, and what to do.
std::string why_not_open(const std::string& device, int error);

// The listing, with the port that the configuration's address selects.
std::string listing(const std::vector<PortInfo>& ports);

}  // namespace portcheck
