// What the headless editor tells systemd, read from a datagram socket that
// NOTIFY_SOCKET points at.
#include "service_notify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "notify_socket.h"
#include "scratch_dir.h"

namespace zefr {
namespace {

using std::chrono::milliseconds;
using ::testing::StartsWith;

// The environment that systemd gives a Type=notify service, for one test.
class ServiceEnvironment {
 public:
  // A null `watchdog_usec` or `watchdog_pid` removes that variable, so a value from the
  // surrounding environment cannot reach the test.
  ServiceEnvironment(const std::string& socket, const char* watchdog_usec,
                     const char* watchdog_pid = nullptr) {
    ::setenv("NOTIFY_SOCKET", socket.c_str(), 1);
    Set("WATCHDOG_USEC", watchdog_usec);
    Set("WATCHDOG_PID", watchdog_pid);
  }
  // Removes the three variables and does not bring back earlier values.
  ~ServiceEnvironment() {
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) ::unsetenv(name);
  }

 private:
  static void Set(const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
};

TEST(ServiceNotifier, WithoutNotifySocketNothingIsSent) {
  ScratchDir dir;
  // The socket is bound and listening although nothing points at it, so an empty queue at the end
  // shows that nothing was sent there.
  NotifySocket manager((dir.path() / "notify").string());
  ASSERT_TRUE(manager.bound());
  ::unsetenv("NOTIFY_SOCKET");
  ::setenv("WATCHDOG_USEC", "1000000", 1);
  ServiceNotifier notifier;
  const auto start = ServiceNotifier::Clock::now();
  notifier.Ready("on air", start);
  notifier.Status("other");
  // Ten seconds on, the one-second watchdog set above would be long overdue if it counted.
  notifier.Alive(start + std::chrono::seconds(10));
  notifier.Stopping("ending");
  ::unsetenv("WATCHDOG_USEC");
  EXPECT_FALSE(notifier.active());
  EXPECT_EQ(notifier.LongestSleep(start), std::nullopt) << "the loop sleeps as it would";
  EXPECT_EQ(manager.Waiting(), std::nullopt);
}

TEST(ServiceNotifier, ReadyStatusWatchdogAndStopping) {
  ScratchDir dir;
  const std::string path = (dir.path() / "notify").string();
  NotifySocket manager(path);
  ASSERT_TRUE(manager.bound());
  ServiceEnvironment service(path, "4000000");  // 4 s: fed every second
  ServiceNotifier notifier;
  ASSERT_TRUE(notifier.active());
  // WATCHDOG_USEC is in microseconds: 4000000 is 4 s, and a feed is due after a quarter of that.
  ASSERT_EQ(notifier.watchdog(), std::chrono::seconds(4));
  const auto start = ServiceNotifier::Clock::now();

  notifier.Ready("nothing uploaded yet", start);
  // The ready message is also the first feed, so the next one is due 1000 ms after `start`; 400 ms
  // on, 600 ms are left.
  EXPECT_EQ(manager.Waiting(), "READY=1\nSTATUS=nothing uploaded yet\nWATCHDOG=1");
  EXPECT_EQ(notifier.LongestSleep(start), milliseconds(1000));
  EXPECT_EQ(notifier.LongestSleep(start + milliseconds(400)), milliseconds(600));

  notifier.Alive(start + milliseconds(999));
  EXPECT_EQ(manager.Waiting(), std::nullopt) << "not yet due";
  // This feed moves the next due time to 2000 ms. At 2500 ms that has passed, and the sleep is
  // zero, not negative.
  notifier.Alive(start + milliseconds(1000));
  EXPECT_EQ(manager.Waiting(), "WATCHDOG=1");
  EXPECT_EQ(notifier.LongestSleep(start + milliseconds(2500)), milliseconds(0)) << "overdue";

  notifier.Status("on air: page 1");
  notifier.Status("on air: page 1");
  notifier.Status("on air: page 2\nwith a line end");
  // Three calls give two datagrams: the repeated text is dropped. The line end in the third
  // becomes a space, because a line feed separates the fields of a message.
  EXPECT_EQ(manager.Waiting(), "STATUS=on air: page 1");
  EXPECT_EQ(manager.Waiting(), "STATUS=on air: page 2 with a line end");
  EXPECT_EQ(manager.Waiting(), std::nullopt) << "an unchanged status is not sent again";

  notifier.Stopping("ending by SIGTERM");
  EXPECT_EQ(manager.Waiting(), "STOPPING=1\nSTATUS=ending by SIGTERM");
}

TEST(ServiceNotifier, AWatchdogForAnotherProcessIsNotOurs) {
  ScratchDir dir;
  const std::string path = (dir.path() / "notify").string();
  NotifySocket manager(path);
  // Any process id but our own will do. The status messages still go out, but the ready message
  // carries no WATCHDOG=1.
  const std::string other = std::to_string(::getpid() + 1);
  ServiceEnvironment service(path, "4000000", other.c_str());
  ServiceNotifier notifier;
  EXPECT_TRUE(notifier.active());
  EXPECT_EQ(notifier.watchdog(), std::nullopt);
  notifier.Ready("ready", ServiceNotifier::Clock::now());
  EXPECT_EQ(manager.Waiting(), "READY=1\nSTATUS=ready");
}

TEST(ServiceStatusLine, PageRadiotextAndLastResultOnOneShortLine) {
  // Page 0 stands for nothing uploaded, and an empty result is shown as "none".
  EXPECT_EQ(ServiceStatusLine(0, "", ""), "nothing uploaded yet; last upload: none");
  EXPECT_EQ(ServiceStatusLine(2, "Now: A - B", "OK"),
            "on air: page 2 RT \"Now: A - B\"; last upload: OK");
  EXPECT_EQ(ServiceStatusLine(1, "Grüße", "Upload failed: no ready pulse\nsecond line"),
            "on air: page 1 RT \"Grüße\"; last upload: Upload failed: no ready pulse second line");
  // Cut to 200 bytes, never inside a character.
  const std::string line = ServiceStatusLine(1, std::string(60, 'x'), std::string(150, 'e') + "é");
  // Uncut the line would be 247 bytes: 19 up to the opening quote, 60 of radiotext, 16 up to the
  // result and 152 of result.
  EXPECT_EQ(line.size(), 200u);
  EXPECT_THAT(line, StartsWith("on air: page 1 RT \"xxx"));
  // The 19 bytes before the radiotext and its 178 x's make 197, and the three dots bring that to
  // 200. Not even one two-byte "é" fits in between, so the cut falls before the first.
  const std::string cut = ServiceStatusLine(1, std::string(178, 'x') + "ééé", "OK");
  EXPECT_EQ(cut, "on air: page 1 RT \"" + std::string(178, 'x') + "...");
}

}  // namespace
}  // namespace zefr
