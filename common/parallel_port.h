// The machine's parallel ports as the parport driver lists them, and the claim
// of a ppdev device that may wait for another program to let the port go.
#pragma once

#include <signal.h>
#include <sys/time.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace station {

// Where the driver describes its ports: parportN/base-addr below it.
inline constexpr char kParportProc[] = "/proc/sys/dev/parport";

// A port's number as the driver writes it after "parport": one to three digits.
bool IsPortNumber(std::string_view text);

struct ParallelPort {
  int number = 0;
  std::string digits;                 // the number as the driver writes it
  std::optional<unsigned long> base;  // the first number of base-addr, when it reads
};

// The ports below `proc` in number order; none, with `error` set, when the folder
// cannot be read.
std::vector<ParallelPort> ListParallelPorts(const std::string& proc, std::error_code& error);

// SIGALRM every `period` while the object lives, with a handler that does nothing
// and no SA_RESTART: a call that blocks (a claim the driver holds up) returns
// EINTR each time. The handler and the timer that were there before are put back.
class AlarmTicks {
 public:
  explicit AlarmTicks(std::chrono::microseconds period);
  ~AlarmTicks();
  AlarmTicks(const AlarmTicks&) = delete;
  AlarmTicks& operator=(const AlarmTicks&) = delete;

 private:
  struct sigaction saved_action_ {};
  itimerval saved_timer_{};
};

// How often a claim that another program holds up looks at `go_on`.
inline constexpr std::chrono::milliseconds kClaimPoll{100};

enum class Claim { kClaimed, kGivenUp, kFailed };

// Claims the open ppdev device `fd` (PPCLAIM). While another program holds the
// port, calls `held` once and then `go_on` about every kClaimPoll, and gives up
// when `go_on` returns false; `go_on` may also throw to end the wait. Without
// `go_on` the claim waits as long as the driver does. kFailed leaves the
// reason in errno.
Claim ClaimPort(int fd, const std::function<void()>& held, const std::function<bool()>& go_on);

}  // namespace station
