/*
 * Lists the parport entries of a folder and claims a ppdev device. ClaimPort makes a blocking
 * claim interruptible by running it under AlarmTicks, whose signal breaks the ioctl off with EINTR
 * so that the callbacks get their turn. The handler and the timer belong to the whole process, so
 * two overlapping uses would disturb each other.
 */
#include "common/parallel_port.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace station {
namespace {

void NoAction(int) {}

}  // namespace

bool IsPortNumber(std::string_view text) {
  return !text.empty() && text.size() <= 3 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<ParallelPort> ListParallelPorts(const std::string& proc, std::error_code& error) {
  std::vector<ParallelPort> ports;
  std::filesystem::directory_iterator entries(proc, error);
  if (error) return ports;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // "parport0" leaves "0"; other names leave text that IsPortNumber refuses.
    const std::string digits = name.starts_with("parport") ? name.substr(7) : "";
    if (!IsPortNumber(digits)) continue;
    ParallelPort port;
    port.number = std::stoi(digits);
    port.digits = digits;
    std::ifstream in(entry.path() / "base-addr");
    unsigned long base = 0;
    if (in >> base) port.base = base;
    ports.push_back(port);
  }
  std::sort(ports.begin(), ports.end(),
            [](const ParallelPort& a, const ParallelPort& b) { return a.number < b.number; });
  return ports;
}

AlarmTicks::AlarmTicks(std::chrono::microseconds period) {
  struct sigaction action {};
  action.sa_handler = NoAction;
  sigemptyset(&action.sa_mask);
  // The handler goes in before the timer starts, since SIGALRM's default action ends the process.
  sigaction(SIGALRM, &action, &saved_action_);
  // 100 ms splits into 0 s and 100000 us, as tv_usec must stay below a million.
  const timeval every{static_cast<time_t>(period.count() / 1'000'000),
                      static_cast<suseconds_t>(period.count() % 1'000'000)};
  const itimerval timer{every, every};
  setitimer(ITIMER_REAL, &timer, &saved_timer_);
}

AlarmTicks::~AlarmTicks() {
  // Stopped before the old handler returns, so that no tick of this timer reaches it.
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &saved_action_, nullptr);
  setitimer(ITIMER_REAL, &saved_timer_, nullptr);
}

Claim ClaimPort(int fd, const std::function<void()>& held, const std::function<bool()>& go_on) {
  if (!go_on) return ::ioctl(fd, PPCLAIM) == 0 ? Claim::kClaimed : Claim::kFailed;
  int error = 0;
  {
    const AlarmTicks ticks(kClaimPoll);
    bool announced = false;
    while (::ioctl(fd, PPCLAIM) != 0) {
      // EINTR means only that a tick or another signal came; any other error ends the wait.
      if (errno != EINTR) {
        error = errno;
        break;
      }
      if (!announced && held) held();
      announced = true;
      if (!go_on()) return Claim::kGivenUp;
    }
  }
  errno = error;  // the timer put back may have touched it
  return error == 0 ? Claim::kClaimed : Claim::kFailed;
}

}  // namespace station
