#include "common/parallel_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/file_descriptor.h"
#include "scratch.h"

namespace station {
namespace {

namespace fs = std::filesystem;

TEST(ParallelPorts, AreListedInNumberOrderWithTheFirstNumberOfTheirBaseAddress) {
  const station_test::ScratchDir proc("parport-proc");
  const auto add = [&](const std::string& name, const char* base) {
    fs::create_directories(proc / name);
    if (base != nullptr) std::ofstream(proc / name / "base-addr") << base;
  };
  // Made out of order on purpose; sorted as text, parport10 would also come before parport2.
  add("parport10", "632\t1656\n");
  add("parport0", "888\t1912\n");
  add("parport2", nullptr);     // the driver has not said
  add("parport1234", "888\n");  // more digits than the driver writes
  add("parportx", "888\n");
  add("autoprobe", nullptr);
  std::error_code error;
  const std::vector<ParallelPort> ports = ListParallelPorts(proc.path().string(), error);
  EXPECT_FALSE(error);
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].number, 0);
  EXPECT_EQ(ports[0].base, 888u);
  EXPECT_EQ(ports[1].number, 2);
  EXPECT_EQ(ports[1].base, std::nullopt);
  EXPECT_EQ(ports[2].number, 10);
  EXPECT_EQ(ports[2].digits, "10");
  EXPECT_EQ(ports[2].base, 632u);

  const std::vector<ParallelPort> none = ListParallelPorts((proc / "missing").string(), error);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// A signal handler gets no context of its own, hence a counter outside the test.
int earlier_alarms = 0;
void CountEarlierAlarm(int) { ++earlier_alarms; }

TEST(AlarmTicks, InterruptABlockedCallAndPutTheEarlierTimerAndHandlerBack) {
  struct sigaction earlier {};
  earlier.sa_handler = CountEarlierAlarm;
  sigemptyset(&earlier.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGALRM, &earlier, &before), 0);
  // Interval first, then the first expiry: one alarm after 100 seconds, far beyond the test's
  // length.
  const itimerval long_timer{{0, 0}, {100, 0}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &long_timer, nullptr), 0);

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const FileDescriptor reading(pipe_ends[0]);
  const FileDescriptor writing(pipe_ends[1]);
  {
    // The handler of the ticks must be set without SA_RESTART, or the read below would resume and
    // wait for ever.
    const AlarmTicks ticks(std::chrono::milliseconds(20));
    char byte = 0;
    // Nothing is ever written: only a tick ends the read.
    EXPECT_EQ(::read(reading.get(), &byte, 1), -1);
    EXPECT_EQ(errno, EINTR);
  }
  struct sigaction now {};
  sigaction(SIGALRM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, CountEarlierAlarm);
  itimerval left{};
  getitimer(ITIMER_REAL, &left);
  // The time the ticks ran may be missing from the 100 seconds; a timer not put back would show 0
  // or a tick's few milliseconds.
  EXPECT_GT(left.it_value.tv_sec, 90);
  EXPECT_LE(left.it_value.tv_sec, 100);
  EXPECT_EQ(earlier_alarms, 0);

  // The timer goes off before the handler changes, so that no late alarm meets the default action,
  // which ends the process.
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
}

TEST(ClaimPort, ADeviceThatIsNoParallelPortFailsWithTheDriversReason) {
  const FileDescriptor null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(null_device.valid());
  bool held = false;
  int asked = 0;
  // Cleared so that the ENOTTY below can only come from this call.
  errno = 0;
  EXPECT_EQ(ClaimPort(
                null_device.get(), [&] { held = true; },
                [&] {
                  ++asked;
                  return true;
                }),
            Claim::kFailed);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_FALSE(held);
  EXPECT_EQ(asked, 0);
  errno = 0;
  // Empty callbacks must do as well, since this failure calls neither.
  EXPECT_EQ(ClaimPort(null_device.get(), nullptr, nullptr), Claim::kFailed);
  EXPECT_EQ(errno, ENOTTY);
}

}  // namespace
}  // namespace station
