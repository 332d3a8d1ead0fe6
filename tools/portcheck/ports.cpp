/*
 * Finds the parallel ports, tries to open each device and words the result for the user.
 * list_ports fills a PortInfo per port and asks why_not_open for the reason when open fails;
 * listing then turns these into text and names the port that the configured address selects.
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
#include <stdexcept>

#include "common/file_descriptor.h"
#include "common/parallel_port.h"

namespace portcheck {
namespace {

std::string address(unsigned long base) {
  char text[32];
  std::snprintf(text, sizeof text, "%lu (0x%lX)", base, base);
  return text;
}

// The effective group is tested apart, since getgroups need not include it. The first getgroups
// call only asks for the count, and the search covers just the entries that the second one
// returned.
bool in_group(gid_t group) {
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.end();
}

}  // namespace

std::string why_not_open(const std::string& device, int error) {
  if (error == ENOENT) {
    return "no device " + device + ": the ppdev module is not loaded (sudo modprobe ppdev)";
  }
  if (error == EACCES || error == EPERM) {
    struct stat info {};
    // The advice to join the group is given only when the device can be examined and the process
    // lacks its group; otherwise joining would not help, and the plain message follows.
    if (::stat(device.c_str(), &info) == 0 && !in_group(info.st_gid)) {
      const group* owner = getgrgid(info.st_gid);
      const passwd* user = getpwuid(geteuid());
      // A group without a name is shown by its number, and a user without an entry as $USER, which
      // the shell fills in when the command is pasted.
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
  const std::vector<station::ParallelPort> listed = station::ListParallelPorts(paths.proc, error);
  // A list that was read but is empty is no error: it gives an empty vector, which listing shows
  // as "none".
  if (error) {
    throw std::runtime_error(paths.proc + ": " + error.message() +
                             ": the parport driver is not loaded (sudo modprobe parport_pc) or "
                             "the machine has no parallel port");
  }
  std::vector<PortInfo> ports;
  for (const station::ParallelPort& entry : listed) {
    PortInfo port;
    port.number = entry.number;
    port.device = paths.dev + "/parport" + entry.digits;
    port.base = entry.base;
    // Opening tests the access rights without claiming the port.
    const station::FileDescriptor fd(::open(port.device.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.valid()) {
      port.can_open = true;
    } else {
      port.why_not = why_not_open(port.device, errno);
    }
    ports.push_back(port);
  }
  return ports;
}

std::string listing(const std::vector<PortInfo>& ports) {
  std::string text = "Parallel ports:\n";
  const PortInfo* selected = nullptr;
  for (const PortInfo& port : ports) {
    text += "  parport" + std::to_string(port.number) + "  " + port.device + "  base " +
            (port.base ? address(*port.base) : "unknown") + "  " +
            (port.can_open ? "can be opened" : "cannot be opened: " + port.why_not) + '\n';
    // An unknown base is an empty optional and never equals the address. If two ports have base
    // 888, the first in the list is kept.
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
