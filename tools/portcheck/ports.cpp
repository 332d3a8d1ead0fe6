/*
 * Builds a table of the machine's parallel ports and turns it into text. list_ports walks the
 * driver's directory, reads each port's base address and tries to open its device, and
 * why_not_open turns a failed open into advice. listing then formats the records and picks the
 * port whose base equals kConfigAddress. The trial open is closed at once and claims nothing, and
 * no state is kept between calls.
 */
#include "ports.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace portcheck {
namespace {

// Decimal and hexadecimal side by side: 888 gives "888 (0x378)".
std::string address(unsigned long base) {
  char text[32];
  std::snprintf(text, sizeof text, "%lu (0x%lX)", base, base);
  return text;
}

bool in_group(gid_t group) {
  // Tested on its own because getgroups may leave the effective group out of its list.
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.end();
}

}  // namespace

bool is_port_number(const std::string& text) {
  // The empty test is needed because find_first_not_of also returns npos for "". Three digits at
  // most keep std::stoi in list_ports within range.
  return !text.empty() && text.size() <= 3 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

std::string why_not_open(const std::string& device, int error) {
  if (error == ENOENT) {
    return "no device " + device + ": the ppdev module is not loaded (sudo modprobe ppdev)";
  }
  if (error == EACCES || error == EPERM) {
    struct stat info {};
    // Joining the group is suggested only when stat succeeds and the process is not yet a member;
    // otherwise the bare message below is returned.
    if (::stat(device.c_str(), &info) == 0 && !in_group(info.st_gid)) {
      const group* owner = getgrgid(info.st_gid);
      const passwd* user = getpwuid(geteuid());
      const std::string name = owner ? owner->gr_name : std::to_string(info.st_gid);
      return "permission denied: this user is not in the group " + name +
             " that owns it (sudo adduser " + (user ? user->pw_name : "$USER") + " " + name +
             ", then log in again)";
    }
    return "permission denied";
  }
  return std::strerror(error);
}

std::vector<PortInfo> list_ports(const Paths& paths) {
  std::error_code error;
  std::filesystem::directory_iterator entries(paths.proc, error);
  if (error) {
    throw std::runtime_error(paths.proc + ": " + error.message() +
                             ": the parport driver is not loaded (sudo modprobe parport_pc) or "
                             "the machine has no parallel port");
  }
  std::vector<PortInfo> ports;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // Names without the prefix give "", which is_port_number refuses; "parport0" gives "0".
    const std::string digits = name.rfind("parport", 0) == 0 ? name.substr(7) : "";
    if (!is_port_number(digits)) continue;
    PortInfo port;
    port.number = std::stoi(digits);
    port.device = paths.dev + "/parport" + digits;
    std::ifstream in(entry.path() / "base-addr");
    unsigned long base = 0;
    // A missing file or one that does not start with a number leaves base empty, which listing
    // shows as "unknown".
    if (in >> base) port.base = base;
    const int fd = ::open(port.device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      port.can_open = true;
      ::close(fd);
    } else {
      port.why_not = why_not_open(port.device, errno);
    }
    ports.push_back(port);
  }
  // Directory iteration has no defined order.
  std::sort(ports.begin(), ports.end(),
            [](const PortInfo& a, const PortInfo& b) { return a.number < b.number; });
  return ports;
}

std::string listing(const std::vector<PortInfo>& ports) {
  std::string text = "Parallel ports:\n";
  const PortInfo* selected = nullptr;
  for (const PortInfo& port : ports) {
    text += "  parport" + std::to_string(port.number) + "  " + port.device + "  base " +
            (port.base ? address(*port.base) : "unknown") + "  " +
            (port.can_open ? "can be opened" : "cannot be opened: " + port.why_not) + '\n';
    // An empty base never equals the address. When several ports match, the first in the vector
    // wins.
    if (port.base == kConfigAddress && selected == nullptr) selected = &port;
  }
  if (ports.empty()) text += "  none\n";
  if (selected != nullptr) {
    text += "The port address " + address(kConfigAddress) + " of a configuration selects parport" +
            std::to_string(selected->number) + " (" + selected->device + ").\n";
  } else {
    text += "No port has the base address " + address(kConfigAddress) +
            " of a configuration: the loader would find no port.\n";
  }
  return text;
}

}  // namespace portcheck
