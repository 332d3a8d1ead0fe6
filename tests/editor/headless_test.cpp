// The headless editor, --export and --import end to end: the built zefr with
// the built vornik beside it on the simulated encoder, driven over its
// control socket, and what reaches the encoder's memory read back with
// rdsdecode.
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control/unix_socket.h"
#include "fake_clock.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "notify_socket.h"
#include "pages/store.h"
#include "pages/store_lock.h"
#include "scratch_dir.h"
#include "station_programs.h"
#include "upload/upload.h"

namespace zefr {
namespace {

using std::chrono::seconds;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// zefr --headless in the scratch folder, its log in "zefr.log".
// Whether the process `pid` sleeps in poll without a timeout and runs no loader: then nothing
// is due, no upload waits for its time. (The system call it waits in, from /proc: poll with
// timeout -1, or ppoll without a timeout.)
bool SleepsWithNothingDue(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream syscall(proc + "/syscall");
  std::string number, fds, count, timeout;
  if (!(syscall >> number >> fds >> count >> timeout)) return false;
  const unsigned long long timeout_word = std::stoull(timeout, nullptr, 16);
  const bool forever = (number == "7" && (timeout_word & 0xFFFF'FFFF) == 0xFFFF'FFFF) ||
                       ((number == "271" || number == "73") && timeout_word == 0);
  return forever && ReadBytes(proc + "/task/" + std::to_string(pid) + "/children").empty();
}

class Headless {
 public:
  explicit Headless(std::vector<std::string> options, const Environment& environment = {},
                    const std::string& program = ZEFR_BINARY) {
    options.insert(options.begin(), {"--headless", "--control=ctl"});
    pid_ = Spawn(program, options, "zefr.out", "zefr.log", environment);
    // Listening once it logs its start.
    ready_ =
        WaitFor([this] { return log().find(" start page=") != std::string::npos || Ended(); }) &&
        !Ended();
  }
  ~Headless() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  std::string log() const { return ReadBytes("zefr.log"); }
  int uploads() const { return Count(log(), " upload page="); }
  bool WaitForUploads(int count) const {
    return WaitFor([&] { return uploads() >= count; });
  }

  // SIGTERM, and the exit status once it has ended.
  int Terminate() {
    ::kill(pid_, SIGTERM);
    // Blocks until the editor has ended. Call it only while Ended() has not yet reaped the child,
    // since no status is left to fetch after that. Tests expect 128 + SIGTERM, that is 128 + 15 =
    // 143.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    return StatusOf(status);
  }

 private:
  bool Ended() {
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once, when it reaps it. Later
    // calls would fail, so the result is kept in ended_ and asked first.
    if (ended_ || ::waitpid(pid_, &status, WNOHANG) != pid_) return ended_;
    ended_ = true;
    return true;
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  bool ready_ = false;
};

TEST(Headless, RadiotextAndTrafficAnnouncementFromTheSocketGoOnAirWithTheFlagToggled) {
  ScratchDir dir;
  {
    Headless zefr({"--rt-ab=toggle", "--min-upload-interval=0"});
    ASSERT_TRUE(zefr.ready()) << zefr.log();
    EXPECT_EQ(std::filesystem::status("ctl").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ControlClient client("ctl");
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.Ask("RT=Now playing: The Band - A Song"), "OK");
    ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
    const std::string report = Decoded({"encoder.eep"});
    EXPECT_THAT(ReportLine(report, kRtLabel),
                StartsWith("RT      \"Now playing: The Band - A Song  "));
    // The default pages went out with A before; a new text flips it.
    EXPECT_EQ(RadiotextFlags(), "B");
    EXPECT_EQ(ReportLine(report, kPsLabel), "PS      \"FM RADIO\"");

    EXPECT_EQ(client.Ask("TA=1"), "OK");
    ASSERT_TRUE(zefr.WaitForUploads(2)) << zefr.log();
    EXPECT_EQ(ReportLine(Decoded({"encoder.eep"}), kPsLabel), "PS      \"Traffic \"");
    EXPECT_EQ(RadiotextFlags(), "B") << "the same radiotext keeps its flag";

    EXPECT_EQ(client.Ask("RT=Next: Another Song"), "OK");
    ASSERT_TRUE(zefr.WaitForUploads(3)) << zefr.log();
    EXPECT_EQ(RadiotextFlags(), "A");
    EXPECT_THAT(client.Ask("STATUS"), HasSubstr("AB=A"));
    EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM) << zefr.log();
    EXPECT_THAT(zefr.log(), HasSubstr(" line=\"TA=1\" result=\"OK\""));
  }
  // A restart goes on from the flag last sent.
  Headless again({"--rt-ab=toggle", "--min-upload-interval=0"});
  ASSERT_TRUE(again.ready()) << again.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=After the restart"), "OK");
  ASSERT_TRUE(again.WaitForUploads(1)) << again.log();
  EXPECT_EQ(RadiotextFlags(), "B");
}

TEST(Headless, TypographyGoesOnAirInItsPlainForm) {
  ScratchDir dir;
  Headless zefr({"--min-upload-interval=0"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=“Quotes” – dashes … and it’s\u00A0on air"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  EXPECT_THAT(ReportLine(Decoded({"encoder.eep"}), kRtLabel),
              StartsWith("RT      \"\"Quotes\" - dashes ... and it's on air  "));
  EXPECT_THAT(ReportLine(Decoded({"vornik.out"}), kRtLabel),
              StartsWith("RT      \"\"Quotes\" - dashes ... and it's on air  "));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

TEST(Headless, SendPrintsEachAnswerAndItsStatusSaysWhetherAllWereOk) {
  ScratchDir dir;
  Headless zefr({"--min-upload-interval=0"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  Ran sent = Zefr({"--send=ctl", "RT=Sent by zefr --send", "STATUS"});
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_THAT(sent.out, StartsWith("OK\nOK page=1 "));
  EXPECT_THAT(sent.out, HasSubstr("RT=\"Sent by zefr --send\""));
  EXPECT_EQ(Count(sent.out, "\n"), 2);
  EXPECT_EQ(sent.err, "");

  sent = Zefr({"--send=ctl", "TA=2", "HELP"});
  EXPECT_EQ(sent.status, 1);
  EXPECT_THAT(sent.out, StartsWith("ERR TA takes 0 or 1"));
  EXPECT_EQ(Count(sent.out, "\nOK commands:"), 1) << "the command after the ERR is sent too";

  sent = Zefr({"--send=nosuch", "STATUS"});
  EXPECT_EQ(sent.status, 1);
  EXPECT_EQ(sent.err, "zefr: cannot connect to nosuch: No such file or directory\n");
  sent = Zefr({"--send=ctl"});
  EXPECT_EQ(sent.status, 2);
  EXPECT_THAT(sent.err, StartsWith("zefr: --send needs one or more commands"));
  EXPECT_EQ(Count(zefr.log(), " command page="), 4) << "a usage error sends nothing";
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

TEST(Headless, TellsTheServiceManagerItIsReadyWhatIsOnAirAndThatItsLoopRuns) {
  ScratchDir dir;
  const std::string path = (dir.path() / "notify").string();
  NotifySocket manager(path);
  ASSERT_TRUE(manager.bound());
  // 0.4 s: the loop feeds the watchdog every 0.1 s even while it has nothing to do.
  Headless zefr({"--min-upload-interval=0"},
                {{"NOTIFY_SOCKET", path}, {"WATCHDOG_USEC", "400000"}});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  const auto next = [&manager] { return manager.Next(std::chrono::milliseconds(90'000)); };
  EXPECT_EQ(next(), "READY=1\nSTATUS=nothing uploaded yet; last upload: none\nWATCHDOG=1");
  // Ready means listening.
  ControlClient client("ctl");
  ASSERT_TRUE(client.connected());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(next(), "WATCHDOG=1") << i;

  EXPECT_EQ(client.Ask("RT=Now playing: A – B"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  std::optional<std::string> message;
  while ((message = next()) && *message == "WATCHDOG=1") {
  }
  EXPECT_EQ(message, "STATUS=on air: page 1 RT \"Now playing: A - B\"; last upload: OK");

  ::kill(zefr.pid(), SIGTERM);
  while ((message = next()) && *message == "WATCHDOG=1") {
  }
  EXPECT_EQ(message, "STOPPING=1\nSTATUS=ending by SIGTERM, saving the pages");
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

TEST(Headless, SendEndingInWatchFollowsTheEventsUntilTheEditorEnds) {
  ScratchDir dir;
  Headless zefr({"--min-upload-interval=0"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  const pid_t watcher = Spawn(ZEFR_BINARY, {"--send=ctl", "watch"}, "watch.out", "watch.err");
  ASSERT_GT(watcher, 0);
  ASSERT_TRUE(WaitFor([] { return ReadBytes("watch.out").starts_with("OK watching"); }));
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=Followed"), "OK");
  ASSERT_TRUE(
      WaitFor([] { return ReadBytes("watch.out").find("EVENT onair") != std::string::npos; }));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(watcher, &status, 0), watcher);
  EXPECT_EQ(StatusOf(status), 0) << ReadBytes("watch.err");
  const std::string followed = ReadBytes("watch.out");
  EXPECT_THAT(followed, HasSubstr("\nEVENT started page=1 clock=no\n"));
  EXPECT_THAT(followed, HasSubstr(" RT=\"Followed\" "));
}

TEST(Headless, ABurstOfCommandsGivesAtMostTwoUploadsEndingWithTheLastText) {
  ScratchDir dir;
  // No idle limit: the client that stays would otherwise be a timeout of the editor's sleep.
  Headless zefr({"--min-upload-interval=1", "--control-idle=0"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  std::string burst;
  for (int i = 1; i <= 50; ++i) burst += "RT=Burst text " + std::to_string(i) + "\n";
  client.Send(burst);
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(client.Line(), "OK") << i;
  const std::string last = "RT      \"Burst text 50 ";
  ASSERT_TRUE(WaitFor([&] {
    return ReportLine(Decoded({"encoder.eep"}), kRtLabel).starts_with(last);
  })) << zefr.log();
  // A wrong third upload would be due: the editor goes to sleep without a timeout only when
  // nothing waits.
  EXPECT_TRUE(WaitFor([&] { return SleepsWithNothingDue(zefr.pid()); })) << zefr.log();
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
  EXPECT_GE(zefr.uploads(), 1);
  EXPECT_LE(zefr.uploads(), 2) << zefr.log();
  EXPECT_EQ(Count(zefr.log(), " line=\"RT=Burst text"), 50);
}

TEST(Headless, ATrafficAnnouncementIsNotHeldByTheSpacing) {
  ScratchDir dir;
  // An hour between command uploads: only the traffic flag may go out in the test's time.
  Headless zefr({"--min-upload-interval=3600"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=Before the announcement"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  EXPECT_EQ(client.Ask("TA=1"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(2)) << zefr.log();
  EXPECT_EQ(ReportLine(Decoded({"encoder.eep"}), kPsLabel), "PS      \"Traffic \"");
  EXPECT_EQ(ReportLine(Decoded({"encoder.eep"}), "TA"), "TA      1");
  EXPECT_EQ(client.Ask("TA=0"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(3)) << zefr.log();
  EXPECT_EQ(ReportLine(Decoded({"encoder.eep"}), "TA"), "TA      0");
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

TEST(Headless, PageMovesTheAirAndTheCommandsAfterIt) {
  ScratchDir dir;
  Headless zefr({"--min-upload-interval=0"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("PAGE=2"), "OK page 2");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  EXPECT_EQ(ReportLine(Decoded({"encoder.eep"}), kPsLabel), "PS      \"        \"");
  EXPECT_EQ(client.Ask("PS0=PAGE TWO"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(2)) << zefr.log();
  EXPECT_EQ(ReportLine(Decoded({"encoder.eep"}), kPsLabel), "PS      \"PAGE TWO\"");
  EXPECT_THAT(client.Ask("STATUS"), StartsWith("OK page=2 PS0=\"PAGE TWO\""));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
  // The page on air is the current page of the store: a restart goes on with it.
  EXPECT_THAT(Zefr({"--export"}).out, HasSubstr("current = 2"));
}

TEST(Headless, TwoIdenticalCommandsGiveOneLoad) {
  ScratchDir dir;
  Headless zefr({"--min-upload-interval=0"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=The same song"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  EXPECT_EQ(client.Ask("RT=The same song"), "OK unchanged");
  EXPECT_EQ(client.Ask("TA=0"), "OK unchanged");
  EXPECT_EQ(client.Ask("UPLOAD"), "OK unchanged");
  // A new text loads; had the ones before asked for a load, it would come after theirs.
  EXPECT_EQ(client.Ask("RT=Another song"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(2)) << zefr.log();
  EXPECT_THAT(ReportLine(Decoded({"encoder.eep"}), kRtLabel),
              StartsWith("RT      \"Another song  "));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
  EXPECT_EQ(zefr.uploads(), 2) << zefr.log();
  EXPECT_THAT(zefr.log(), HasSubstr(" line=\"RT=The same song\" result=\"OK unchanged\""));
}

// The one expression that reads every line of the log, the journal's priority first.
const std::regex kJournalLogLine(
    R"(^<([0-7])>\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d ([a-z-]+)( page=\d)?)"
    R"(( kind=[a-z-]+)?( client=\S+)?( line="(\\.|[^"\\])*")?( result="(\\.|[^"\\])*")?$)");

TEST(Headless, UnderTheJournalEachLineHasItsPriorityAndEveryCommandItsClient) {
  ScratchDir dir;
  // Standard error is zefr.log: JOURNAL_STREAM names that file, as systemd names its stream.
  WriteBytes("zefr.log", "");
  struct stat info {};
  ASSERT_EQ(::stat("zefr.log", &info), 0);
  const std::uint16_t port = FreeTcpPort();
  Headless zefr(
      {"--min-upload-interval=0", "--control-tcp=" + std::to_string(port)},
      {{"JOURNAL_STREAM", std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)}});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  {
    ControlClient unix_client("ctl");
    EXPECT_EQ(unix_client.Ask("RT=Logged with its client"), "OK");
    ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
    EXPECT_THAT(unix_client.Ask("STATUS"), StartsWith("OK page=1 PS0="));
    EXPECT_THAT(unix_client.Ask("HELP"), StartsWith("OK commands:"));
    EXPECT_THAT(unix_client.Ask("FROB"), StartsWith("ERR"));
  }
  ControlClient tcp_client("127.0.0.1", port);
  EXPECT_EQ(tcp_client.Ask("UPLOAD"), "OK unchanged");
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);

  const std::string log = zefr.log();
  std::istringstream lines(log);
  std::map<std::string, std::set<std::string>> priorities;  // of each event
  int commands = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, kJournalLogLine)) << line;
    priorities[match[2]].insert(match[1]);
    if (match[2] != "command") continue;
    ++commands;
    EXPECT_THAT(
        line, testing::MatchesRegex(".* client=(uid:[0-9]+,pid:[0-9]+|127\\.0\\.0\\.1:[0-9]+) .*"));
  }
  EXPECT_EQ(commands, 5) << log;
  EXPECT_EQ(priorities["command"], std::set<std::string>{"6"});
  EXPECT_EQ(priorities["upload"], std::set<std::string>{"6"});
  EXPECT_EQ(priorities["start"], std::set<std::string>{"5"});
  EXPECT_EQ(priorities["end"], std::set<std::string>{"5"});
  EXPECT_THAT(log, HasSubstr(" client=uid:" + std::to_string(::getuid()) +
                             ",pid:" + std::to_string(::getpid()) +
                             " line=\"RT=Logged with its client\" result=\"OK\""));
  EXPECT_THAT(log, testing::ContainsRegex(" client=127\\.0\\.0\\.1:[0-9]+ line=\"UPLOAD\" "
                                          "result=\"OK unchanged\""));
  // A question is one short line, without its answer.
  EXPECT_THAT(log, HasSubstr(" line=\"STATUS\" result=\"OK\"\n"));
  EXPECT_THAT(log, HasSubstr(" line=\"HELP\" result=\"OK\"\n"));
  EXPECT_THAT(log, Not(HasSubstr("PS0=")));
  // The loader's banner and progress stay out.
  EXPECT_THAT(log, Not(HasSubstr("Loading")));
}

TEST(Headless, AFailedUploadIsAnErrorForTheJournal) {
  ScratchDir dir;
  WriteBytes("zefr.log", "");
  struct stat info {};
  ASSERT_EQ(::stat("zefr.log", &info), 0);
  Headless zefr({"--min-upload-interval=0"}, {{"VORNIK_LINK", "nowhere"},
                                              {"JOURNAL_STREAM", std::to_string(info.st_dev) + ":" +
                                                                     std::to_string(info.st_ino)}});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("UPLOAD"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
  EXPECT_THAT(zefr.log(), testing::ContainsRegex("\n<3>[^\n]* upload page=1 kind=plain "
                                                 "result=\"Upload failed: VORNIK_LINK=nowhere"));
}

bool RunsALoader(pid_t pid);

// SIGTERM while a load runs and another waits: the running one finishes,
// the one that waited is named as not done.
TEST(Headless, AtSigtermARunningLoadFinishesAndAWaitingOneIsNamed) {
  ScratchDir dir;
  // A ready pulse every second: a load takes up to a second. The second
  // command waits for the spacing, whenever the first load ends.
  Headless zefr({"--min-upload-interval=3600"}, {{"VORNIK_SIM_CYCLE_MS", "1000"}});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=Goes on air"), "OK");
  ASSERT_TRUE(WaitFor([&] { return RunsALoader(zefr.pid()); }));
  EXPECT_EQ(client.Ask("RT=Comes too late"), "OK");
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM) << zefr.log();
  const std::string log = zefr.log();
  EXPECT_THAT(log, HasSubstr(" upload page=1 kind=plain result=\"OK\"\n"));
  EXPECT_THAT(log, HasSubstr(" end result=\"ended by SIGTERM, pages saved; the upload of page 1 "
                             "that waited was not done\"\n"));
  EXPECT_EQ(zefr.uploads(), 1);
  EXPECT_THAT(ReportLine(Decoded({"encoder.eep"}), kRtLabel), StartsWith("RT      \"Goes on air "));
  EXPECT_THAT(Zefr({"--export"}).out, HasSubstr("RT = \"Comes too late\""));
}

TEST(Headless, BadInputNeverStopsIt) {
  ScratchDir dir;
  Headless zefr({"--min-upload-interval=3600"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  {
    ControlClient too_long("ctl");
    too_long.Send(std::string(2000, 'x') + "\n");
    EXPECT_THAT(too_long.Line().value_or(""), StartsWith("ERR"));
    EXPECT_EQ(too_long.Line(), std::nullopt) << "the connection is closed";
  }
  {
    std::vector<std::unique_ptr<ControlClient>> clients;
    for (int i = 0; i < 16; ++i) {
      clients.push_back(std::make_unique<ControlClient>("ctl"));
      ASSERT_EQ(clients.back()->Ask("HELP").substr(0, 2), "OK") << i;
    }
    // A seventeenth takes the place of the one idle longest.
    ControlClient seventeenth("ctl");
    EXPECT_EQ(clients.front()->Line(), "ERR closed to make room for a new client");
    EXPECT_EQ(clients.front()->Line(), std::nullopt);
    EXPECT_THAT(seventeenth.Ask("HELP"), StartsWith("OK"));
  }
  ControlClient client("ctl");
  // The sixteen are gone: the place of each is free again at once.
  EXPECT_THAT(client.Ask("FROBNICATE=1"), StartsWith("ERR unknown command"));
  EXPECT_THAT(client.Ask("TA=2"), StartsWith("ERR"));
  EXPECT_EQ(client.Ask("RT=Bad \xff\xfe bytes"), "OK");
  EXPECT_THAT(client.Ask("STATUS"), HasSubstr("RT=\"Bad ?? bytes\""));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM) << zefr.log();
}

TEST(Headless, SigtermSavesWhatCameSinceTheLastUpload) {
  ScratchDir dir;
  // The first upload goes out at once despite the interval of an hour; only the next has to wait.
  // That leaves PS0 changed but not yet uploaded when SIGTERM comes.
  Headless zefr({"--min-upload-interval=3600"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=First"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  // Waits for the least interval: saved only at the end.
  EXPECT_EQ(client.Ask("PS0=LATER"), "OK");
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM) << zefr.log();
  EXPECT_THAT(zefr.log(), HasSubstr("ended by SIGTERM, pages saved"));
  EXPECT_EQ(zefr.uploads(), 1);
  EXPECT_FALSE(std::filesystem::exists("ctl")) << "the socket goes with the editor";
  // Run only after the editor has ended, as --export is refused while another process holds the
  // folder's lock. Both the uploaded and the waiting change must be in the store.
  const Ran exported = Zefr({"--export"});
  EXPECT_THAT(exported.out, HasSubstr("PS0 = \"LATER\""));
  EXPECT_THAT(exported.out, HasSubstr("RT = \"First\""));
}

TEST(Headless, SecondEditorOfTheFolderIsRefused) {
  ScratchDir dir;
  // The test process itself holds the lock here, in place of a first editor. Each of the three
  // ways to start must give up with status 1 and leave no store file behind.
  StoreLockAttempt held = StoreLock::Take();
  ASSERT_TRUE(held.lock);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--headless"}, {"--export"}, {"--import", "pages.txt"}}) {
    const Ran ran = Zefr(arguments);
    EXPECT_EQ(ran.status, 1) << arguments[0];
    EXPECT_THAT(ran.err, StartsWith("zefr: ")) << arguments[0];
  }
  EXPECT_FALSE(std::filesystem::exists(kStoreFileName));
}

TEST(Headless, OptionsReachTheConfigurationFileAndTheLoader) {
  ScratchDir dir;
  Headless zefr({"--port=0xD010", "--printer=1", "--charset=rds", "--rt-ab=B"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=Grüße"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  // getline splits at the line feed and leaves the carriage return, hence the "\r" in the expected
  // lines. Indexes count from 0, so lines[2] is the third line; the port stands there in binary, D
  // = 1101, 0 = 0000, 1 = 0001, 0 = 0000. The size check comes first so that lines[10] exists.
  std::vector<std::string> lines;
  std::istringstream file(ReadBytes("vornik.dat"));
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines[1], "1\r");
  EXPECT_EQ(lines[2], "1101000000010000\r");  // 0xD010
  EXPECT_EQ(lines[10], "1\r");                // B
  // The RDS character set has "ü" at 0x99 and "ß" at 0x8D (CP437: 0x81, 0xE1).
  EXPECT_THAT(ReportLine(Decoded({"--charset=rds", "encoder.eep"}), kRtLabel),
              StartsWith("RT      \"Grüße "));
  EXPECT_EQ(RadiotextFlags(), "B");
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

TEST(Headless, TheLinkOptionsReachEveryLoaderRun) {
  ScratchDir dir;
  // The GPIO link, on a fake chip, though the environment names another link.
  std::filesystem::create_directories("chip/dev");
  std::ofstream("chip/dev/gpiochip0") << "";
  const std::string chip = (std::filesystem::current_path() / "chip").string();
  const char* asan = std::getenv("ASAN_OPTIONS");
  Headless zefr({"--min-upload-interval=0", "--link=gpio", "--gpio=gpiochip0:17,27,22"},
                {{"VORNIK_LINK", "nowhere"},
                 {"LD_PRELOAD", FAKEGPIO_LIB},
                 {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
                 {"FAKEGPIO_DIR", chip},
                 {"FAKEGPIO_CYCLE_MS", "5"}});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=Through GPIO"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  EXPECT_EQ(client.Ask("TA=1"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(2)) << zefr.log();
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
  EXPECT_EQ(Count(zefr.log(), " result=\"OK\"\n"), 4) << zefr.log();  // two commands, two uploads
  EXPECT_EQ(Count(ReadBytes("chip/log"), "request 0 17,27,22 out 17=0 27=0 in 22\n"), 2);
  EXPECT_THAT(ReportLine(Decoded({"chip/memory.eep"}), kRtLabel),
              StartsWith("RT      \"Through GPIO "));
  EXPECT_FALSE(std::filesystem::exists("encoder.eep")) << "the simulator was not used";
}

TEST(Headless, AFailedUploadIsLoggedWithTheLoadersReasonAndTheEditorGoesOn) {
  ScratchDir dir;
  Headless zefr({"--min-upload-interval=0"}, {{"VORNIK_LINK", "nowhere"}});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("UPLOAD"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  EXPECT_THAT(zefr.log(),
              HasSubstr(" upload page=1 kind=plain result=\"Upload failed: VORNIK_LINK=nowhere"));
  EXPECT_THAT(client.Ask("STATUS"), HasSubstr("Upload failed: VORNIK_LINK=nowhere"));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

TEST(Headless, ADamagedStoreIsRecoveredAsAtTheTerminalAndSaysSo) {
  ScratchDir dir;
  // The damaged bytes must survive in zefr.dat.bak, while the store is written anew with the
  // default pages.
  WriteBytes(kStoreFileName, "not pages");
  Headless zefr({});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  EXPECT_EQ(ReadBytes("zefr.dat.bak"), "not pages");
  EXPECT_THAT(zefr.log(), HasSubstr("no usable zefr.dat"));
  PageSet pages;
  SetDefaultPages(pages);
  EXPECT_EQ(ReadBytes(kStoreFileName), StoreFileBytes(pages));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

TEST(Headless, TheSocketOfAKilledEditorIsTakenOver) {
  ScratchDir dir;
  {
    Headless killed({});  // ended by SIGKILL when it goes
    ASSERT_TRUE(killed.ready()) << killed.log();
  }
  // Without the leftover file the rest would prove nothing: SIGKILL leaves no time to remove the
  // socket, and the next editor has to start in spite of it.
  ASSERT_TRUE(std::filesystem::exists("ctl"));
  Headless zefr({});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_THAT(client.Ask("STATUS"), StartsWith("OK page=1"));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

TEST(Headless, DefaultUploadIsThePlainOne) {
  ScratchDir dir;
  Headless zefr({});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("UPLOAD"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  PageSet pages;
  ASSERT_TRUE(LoadPages(pages));
  EXPECT_EQ(ReadBytes("vornik.dat"), ConfigurationText(pages.Current(), '0'));
  EXPECT_THAT(ReportLine(Decoded({"encoder.eep"}), kRtLabel),
              StartsWith(std::string("RT      \"") + std::string(kCreditLine)));
  EXPECT_EQ(RadiotextFlags(), "A");
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

#ifdef FAKETIME_LIBRARY
// The default pages with the clock-time cycle on the current page, page 1.
PageSet DefaultPagesWithClockTime() {
  PageSet pages;
  SetDefaultPages(pages);
  pages.Page(1).CT.Assign("1");
  return pages;
}
#endif

TEST(Headless, KeepsTheClockTimeCycleOfTheCurrentPage) {
#ifndef FAKETIME_LIBRARY
  FAIL() << "libfaketime not found: install the Debian package faketime (scripts/deps)";
#else
  ScratchDir dir;
  const PageSet pages = DefaultPagesWithClockTime();
  ASSERT_TRUE(SavePages(pages).saved);
  // The clock starts at second 00 and runs on: second 01 comes at once (or,
  // should it pass unseen, a minute later).
  Headless zefr({"--clock=utc"}, FakeClockEnvironment("@2026-12-22 10:00:00"));
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  EXPECT_THAT(zefr.log(), HasSubstr(" upload page=1 kind=clock-time result=\"OK\""));
  EXPECT_EQ(ReadBytes("vornik.dat"), ConfigurationText(pages.Page(1), '1'));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
#endif
}

// The loader of the process `pid`, or 0 while none runs.
pid_t LoaderOf(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::istringstream children(ReadBytes(proc + "/task/" + std::to_string(pid) + "/children"));
  pid_t loader = 0;
  children >> loader;
  return loader;
}

// Whether the process `pid` has a child (a loader) running.
bool RunsALoader(pid_t pid) { return LoaderOf(pid) > 0; }

// The control channel is served while a load runs: a loader that waits for
// an encoder without pulses leaves STATUS answered, saying since when it runs.
TEST(HeadlessEventLoop, AnswersWhileTheLoaderRuns) {
  ScratchDir dir;
  Headless zefr({"--min-upload-interval=0", "--ready-timeout=3600"},
                {{"VORNIK_SIM_CYCLE_MS", "3600000"}});  // no ready pulse for an hour
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=While it loads"), "OK");
  ASSERT_TRUE(WaitFor([&] { return RunsALoader(zefr.pid()); }));
  const std::string status = client.Ask("STATUS");
  EXPECT_THAT(status, HasSubstr(" running=\"20"));
  EXPECT_THAT(status, HasSubstr(" onair=none"));
  EXPECT_EQ(client.Ask("TA=1"), "OK");
  EXPECT_THAT(client.Ask("STATUS"), HasSubstr(" pending=\"20"));
  EXPECT_TRUE(RunsALoader(zefr.pid())) << "all of it answered while the loader still ran";
  // SIGTERM reaches the loader too; the editor ends once it has.
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM) << zefr.log();
  EXPECT_THAT(
      zefr.log(),
      HasSubstr(
          " upload page=1 kind=plain result=\"Upload failed: the loader was ended by signal 15"));
  EXPECT_THAT(zefr.log(), Not(HasSubstr("next try"))) << "no next try: the editor has ended";
}

// The state letter of the process `pid` in /proc (R, S, T, Z, ...).
char ProcessState(pid_t pid) {
  const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// A loader that someone stopped (SIGSTOP) when the editor is told to end is
// continued with the signal passed on, so that the editor still ends.
TEST(HeadlessEventLoop, ALoaderStoppedFromOutsideDoesNotHoldUpTheEnd) {
  ScratchDir dir;
  Headless zefr({"--min-upload-interval=0", "--ready-timeout=3600"},
                {{"VORNIK_SIM_CYCLE_MS", "3600000"}});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=Stopped while it waits"), "OK");
  pid_t loader = 0;
  ASSERT_TRUE(WaitFor([&] { return (loader = LoaderOf(zefr.pid())) > 0; }));
  ASSERT_EQ(::kill(loader, SIGSTOP), 0);
  ASSERT_TRUE(WaitFor([&] { return ProcessState(loader) == 'T'; }));
  ::kill(zefr.pid(), SIGTERM);
  const bool ended = WaitFor([&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(zefr.pid()), &info, WEXITED | WNOHANG | WNOWAIT) ==
               0 &&
           info.si_pid == zefr.pid();
  });
  ::kill(loader, SIGCONT);  // so that a failed check still lets everything end
  EXPECT_TRUE(ended) << "the editor still waits for its stopped loader";
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM) << zefr.log();
  EXPECT_THAT(
      zefr.log(),
      HasSubstr(
          " upload page=1 kind=plain result=\"Upload failed: the loader was ended by signal 15"));
}

// An encoder that gives no ready pulse: the loader gives up after the ready
// timeout, the editor logs it, keeps answering, tries again after its pause,
// and once pulses come back the next try puts the latest pages on air.
TEST(HeadlessEventLoop, AnEncoderWithoutPulsesIsTriedAgainUntilItAnswers) {
  ScratchDir dir;
  std::filesystem::create_directory("bin");
  std::filesystem::copy_file(ZEFR_BINARY, "bin/zefr");
  // The encoder's cycle comes from a file, so that the pulses come back.
  WriteBytes("cycle", "3600000");
  WriteScript("bin/vornik",
              std::string("VORNIK_SIM_CYCLE_MS=$(cat cycle) exec ") + VORNIK_BINARY + " \"$@\"");
  Headless zefr({"--min-upload-interval=0", "--ready-timeout=1"}, {},
                (dir.path() / "bin/zefr").string());
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=Wait for the encoder"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  EXPECT_THAT(zefr.log(),
              HasSubstr(" upload page=1 kind=plain result=\"Upload failed: no ready pulse from the "
                        "encoder on printer 0 for 1 s: check the cable and the encoder's power; "
                        "next try in 10 s\"\n"));
  const std::string status = client.Ask("STATUS");
  EXPECT_THAT(status, HasSubstr("no ready pulse from the encoder"));
  EXPECT_THAT(status, HasSubstr(" onair=none"));
  EXPECT_FALSE(std::filesystem::exists("encoder.eep"));
  // Meanwhile a newer text, and the encoder back.
  EXPECT_EQ(client.Ask("RT=The encoder is back"), "OK");
  WriteBytes("cycle", "1");
  ASSERT_TRUE(WaitFor([&] {
    return zefr.log().find("result=\"OK (the first success") != std::string::npos;
  })) << zefr.log();
  EXPECT_THAT(
      zefr.log(),
      HasSubstr(" upload page=1 kind=plain result=\"OK (the first success after 1 failed try)\""));
  EXPECT_EQ(zefr.uploads(), 2) << "one try after the pause, with the latest pages";
  EXPECT_THAT(ReportLine(Decoded({"encoder.eep"}), kRtLabel),
              StartsWith("RT      \"The encoder is back "));
  EXPECT_THAT(client.Ask("STATUS"), HasSubstr("onair: page=1 PS0=\"FM RADIO\""));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

// WATCH: the connection gets a line for each event, so that playout can
// tell when its text is on air.
TEST(HeadlessEventLoop, AWatchingClientHearsWhenItsTextIsOnAir) {
  ScratchDir dir;
  Headless zefr({"--min-upload-interval=0"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient watcher("ctl");
  EXPECT_THAT(watcher.Ask("WATCH"), StartsWith("OK watching"));
  ControlClient playout("ctl");
  EXPECT_EQ(playout.Ask("RT=Now on air"), "OK");
  EXPECT_EQ(watcher.Line(), "EVENT started page=1 clock=no");
  EXPECT_THAT(
      watcher.Line().value_or(""),
      AllOf(StartsWith("EVENT onair page=1 PS0=\"FM RADIO\" PS1=\"Traffic\" RT=\"Now on air\" "
                       "TA=0 TP=1 PTY=\"none\" CT=0 AB=A clock=no time=\"20"),
            Not(HasSubstr("\n"))));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

// Clock time every minute, once, under a steady stream of commands: the
// wall clock runs twenty times too fast, each minute of it must have its
// clock-time upload.
TEST(HeadlessEventLoop, EveryMinuteHasItsClockTimeUnderASteadyStreamOfCommands) {
#ifndef FAKETIME_LIBRARY
  FAIL() << "libfaketime not found: install the Debian package faketime (scripts/deps)";
#else
  ScratchDir dir;
  const PageSet pages = DefaultPagesWithClockTime();
  ASSERT_TRUE(SavePages(pages).saved);
  Environment environment = FakeClockEnvironment("@2026-12-22 10:00:00 x20");
  Headless zefr({"--min-upload-interval=0"}, environment);
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  // Until the log shows minute 10:04: four whole minutes of commands.
  int sent = 0;
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (zefr.log().find("T10:04:") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(client.Ask("RT=Song " + std::to_string(++sent)), "OK");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
  std::istringstream lines(zefr.log());
  std::vector<std::string> minutes;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" upload page=1 kind=clock-time result=\"OK\"") == std::string::npos) continue;
    // A load that runs at SIGTERM may finish: the minute 10:04 may have its upload too.
    if (line.substr(11, 5) == "10:04") continue;
    minutes.push_back(line.substr(11, 5));  // "hh:mm" of "YYYY-MM-DDThh:mm:ss+hh:mm"
  }
  EXPECT_EQ(minutes, (std::vector<std::string>{"10:00", "10:01", "10:02", "10:03"})) << zefr.log();
  EXPECT_GT(Count(zefr.log(), " upload page=1 kind=plain result=\"OK\""), 8)
      << "commands uploaded between them";
#endif
}

// Under a file-size limit below zefr.dat's size, a save is a failed save with
// its reason, not the end of the editor by SIGXFSZ.
TEST(HeadlessEventLoop, AFileSizeLimitIsAFailedSaveNotAnEnd) {
  ScratchDir dir;
  // The limit of 1 KiB for the editor alone: it inherits it at its start.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const pid_t pid = Spawn(ZEFR_BINARY, {"--headless", "--control=ctl"}, "zefr.out", "zefr.log");
  ::setrlimit(RLIMIT_FSIZE, &before);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(StatusOf(status), 1) << "not 128 + SIGXFSZ";
  EXPECT_THAT(ReadBytes("zefr.log"), HasSubstr("File too large"));
  EXPECT_FALSE(std::filesystem::exists(kStoreFileName));
  EXPECT_FALSE(std::filesystem::exists("zefr.dat.lock")) << "the lock goes with the editor";
}

TEST(PagesAsText, ExportThenImportGivesBackTheSameStoreFile) {
  ScratchDir dir;
  PageSet pages;
  SetDefaultPages(pages);
  pages.current = 7;
  // The literal is cut before the last e because a hex escape takes every hex digit that follows:
  // "\xe1e" would be read as one number too large for a char.
  pages.pages[6].RT.Assign(
      "Sch\x94ne Gr\x81\xe1"
      "e");  // CP437 ö, ü, ß
  pages.pages[6].AF[0] = 1;
  pages.pages[2].PS0.Assign("RADIO 3");
  const std::string original = StoreFileBytes(pages);
  WriteBytes(kStoreFileName, original);
  const Ran exported = Zefr({"--export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_THAT(exported.out, HasSubstr("RT = \"Schöne Grüße\""));
  WriteBytes("pages.txt", exported.out);
  // Replaces the store with an empty set, so the final match can only come from the import.
  WriteBytes(kStoreFileName, StoreFileBytes(PageSet{}));
  const Ran imported = Zefr({"--import", "pages.txt"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(ReadBytes(kStoreFileName), original);
}

// Writes a store of the default pages; its bytes.
std::string WriteDefaultStore() {
  PageSet pages;
  SetDefaultPages(pages);
  const std::string bytes = StoreFileBytes(pages);
  WriteBytes(kStoreFileName, bytes);
  return bytes;
}

TEST(PagesAsText, ABadFieldNamesTheFileAndLineAndChangesNothing) {
  ScratchDir dir;
  const std::string original = WriteDefaultStore();
  std::string text = Zefr({"--export"}).out;
  const std::size_t pi = text.find("PI = FFFF");
  ASSERT_NE(pi, std::string::npos);
  text.replace(pi, 9, "PI = XYZ!");
  const int line = Count(text.substr(0, pi), "\n") + 1;
  WriteBytes("pages.txt", text);
  const Ran imported = Zefr({"--import", "pages.txt"});
  EXPECT_EQ(imported.status, 1);
  EXPECT_THAT(imported.err, StartsWith("zefr: pages.txt:" + std::to_string(line) + ": "));
  EXPECT_EQ(Count(imported.err, "\n"), 1);
  EXPECT_EQ(ReadBytes(kStoreFileName), original);

  const Ran missing = Zefr({"--import", "no-such-file.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, StartsWith("zefr: no-such-file.txt: "));
  EXPECT_EQ(ReadBytes(kStoreFileName), original);
}

TEST(PagesAsText, AFailedSaveSaysWhyAndLeavesTheStoreFile) {
  ScratchDir dir;
  const std::string original = WriteDefaultStore();
  std::string text = Zefr({"--export"}).out;
  const std::size_t pi = text.find("PI = FFFF");
  ASSERT_NE(pi, std::string::npos);
  text.replace(pi, 9, "PI = 1234");
  WriteBytes("pages.txt", text);
  std::filesystem::permissions(kStoreFileName, std::filesystem::perms::owner_read);
  const Ran imported = Zefr({"--import", "pages.txt"});
  std::filesystem::permissions(
      kStoreFileName, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(imported.status, 1);
  EXPECT_EQ(imported.err, "zefr: zefr.dat: Permission denied\n");
  EXPECT_EQ(ReadBytes(kStoreFileName), original);
}

TEST(PagesAsText, AFileWithoutEndIsRefusedAndChangesNothing) {
  ScratchDir dir;
  const std::string original = WriteDefaultStore();
  const Ran imported = Zefr({"--import", "/dev/zero"});
  EXPECT_EQ(imported.status, 1);
  EXPECT_EQ(imported.err, "zefr: /dev/zero: longer than 1 MiB, not a pages text\n");
  EXPECT_EQ(ReadBytes(kStoreFileName), original);
}

TEST(EditorOptions, HelpVersionAndBadOptionsAnswerWithoutTouchingAnything) {
  ScratchDir dir;
  const Ran help = Zefr({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, StartsWith("usage: zefr [OPTIONS]"));
  EXPECT_THAT(help.out, HasSubstr("--rt-ab="));
  const Ran version = Zefr({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, StartsWith("zefr "));
  // The GNU form: what is wrong after the program's name, then the pointer to --help.
  struct Case {
    std::vector<std::string> arguments;
    std::string what;
  };
  for (const Case& bad : {
           Case{{"--bogus"}, "unknown option '--bogus'"},
           Case{{"--port=70000"},
                "--port: '70000' is not a port address from 1 to 65535 (decimal or 0x hex)"},
           Case{{"--printer=10"}, "--printer: '10' is not a printer number from 0 to 9"},
           Case{{"--clock=gmt"}, "--clock: 'gmt' is not local or utc"},
           Case{{"--import"}, "option '--import' needs a value"},
           Case{{"--headless", "--export"}, "--headless, --export and --import exclude each other"},
       }) {
    const Ran ran = Zefr(bad.arguments);
    EXPECT_EQ(ran.status, 2) << bad.what;
    EXPECT_EQ(ran.err, "zefr: " + bad.what + "\nTry 'zefr --help' for more information.\n");
    EXPECT_TRUE(ran.out.empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The station folder shared with other users: what they plant under the names of the station's
// files neither stops the headless editor nor makes it or its loader read or replace a file
// outside the folder.

// The user for the other side of a test that runs as root; nullptr otherwise.
const passwd* OtherUser() {
  if (::geteuid() != 0) return nullptr;
  return ::getpwnam("nobody");
}

TEST(StationFolder, APipeAtTheEncoderMemoryOrAtVornikDatFailsTheUploadAndTheEditorServesOn) {
  struct Case {
    const char* pipe;
    std::string failure;
  };
  const Case cases[] = {
      {"encoder.eep",
       "upload page=1 kind=plain result=\"Upload failed: encoder.eep: cannot read the encoder "
       "memory: is a named pipe, not a regular file"},
      {"vornik.dat",
       "upload page=1 kind=plain result=\"Not uploaded: cannot write vornik.dat (create: is a "
       "named pipe, not a regular file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipe);
    ScratchDir dir;
    ASSERT_EQ(::mkfifo(c.pipe, 0666), 0);
    Headless zefr({"--min-upload-interval=0"});
    ASSERT_TRUE(zefr.ready()) << zefr.log();
    ControlClient client("ctl");
    EXPECT_EQ(client.Ask("UPLOAD"), "OK");
    ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
    EXPECT_THAT(zefr.log(), HasSubstr(c.failure));
    EXPECT_THAT(client.Ask("STATUS"), StartsWith("OK page=1"));
    ControlClient another("ctl");
    EXPECT_THAT(another.Ask("STATUS"), StartsWith("OK page=1"));
    EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
  }
}

// Another user renames links to a file of the operator's over vornik.dat as fast as it can while
// the editor uploads: the loader never reads the operator's file.
TEST(StationFolder, LinksRenamedOverVornikDatNeverPutAnotherFileOnAir) {
  ScratchDir dir;
  std::filesystem::create_directory("operator");
  WriteBytes("operator/notes.dat",
             "ZEFR 1.0 ----CT0\r\n0\r\n0000001101111000\r\nSECRET  \r\nTOP SECRET notes\r\n"
             "0001101000101111\r\n01010\r\n1\r\n1\r\n0\r\n0\r\n0001\r\n0\r\n");
  std::filesystem::permissions("operator", std::filesystem::perms::owner_all);
  std::filesystem::permissions("operator/notes.dat", static_cast<std::filesystem::perms>(0600));
  const passwd* other = OtherUser();
  if (other != nullptr) std::filesystem::permissions(".", std::filesystem::perms::all);
  Headless zefr({"--min-upload-interval=0"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  const std::string secret = (dir.path() / "operator/notes.dat").string();
  const pid_t racer = ::fork();
  if (racer == 0) {
    if (other != nullptr && (::setresgid(other->pw_gid, other->pw_gid, other->pw_gid) != 0 ||
                             ::setresuid(other->pw_uid, other->pw_uid, other->pw_uid) != 0)) {
      ::_exit(127);
    }
    for (;;) {
      ::symlink(secret.c_str(), "planted.lnk");
      ::rename("planted.lnk", "vornik.dat");
    }
  }
  // The upload while the links come (refused, or made before one landed), then the one that
  // follows once they stop (a failed upload is tried again after a pause).
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=while the links come"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  ::kill(racer, SIGKILL);
  int status = 0;
  ::waitpid(racer, &status, 0);
  EXPECT_FALSE(WIFEXITED(status)) << "the racer could not take the other user";
  for (const char* file : {"encoder.eep", "vornik.out"}) {
    if (std::filesystem::exists(file)) {
      EXPECT_THAT(Decoded({file}), Not(HasSubstr("SECRET")));
    }
  }
  std::filesystem::remove("vornik.dat");
  EXPECT_EQ(client.Ask("RT=after the links"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(2)) << zefr.log();
  EXPECT_THAT(ReportLine(Decoded({"encoder.eep"}), kRtLabel),
              StartsWith("RT      \"after the links"));
  EXPECT_THAT(zefr.log(), Not(HasSubstr("SECRET")));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

// Another member renames a regular file of their own over vornik.dat after the editor has written
// it and before the loader reads it (the stand-in loader does it, then starts the real one): the
// loader still loads what the editor wrote, on the encoder and in the dump.
TEST(StationFolder, AFileRenamedOverVornikDatBeforeTheLoaderReadsItIsNotWhatGoesOnAir) {
  ScratchDir dir;
  const std::string planted = PlantAFileToRenameOverVornikDat();
  Headless zefr({"--min-upload-interval=0"}, {}, (dir.path() / "bin/zefr").string());
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient client("ctl");
  EXPECT_EQ(client.Ask("RT=What the editor wrote"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  EXPECT_THAT(zefr.log(), HasSubstr(" upload page=1 kind=plain result=\"OK\""));
  EXPECT_EQ(ReadBytes("vornik.dat"), planted) << "the rename came before the loader's read";
  for (const char* file : {"encoder.eep", "vornik.out"}) {
    SCOPED_TRACE(file);
    const std::string decoded = Decoded({file});
    EXPECT_THAT(ReportLine(decoded, kRtLabel), StartsWith("RT      \"What the editor wrote"));
    EXPECT_THAT(decoded, Not(HasSubstr("PLANTED")));
  }
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

// A link zefr.dat is followed only when the link and the file it leads to are the editor's
// user's or root's: else the editor does not start, naming the link and its owner.
TEST(StationFolder, ALinkedStoreOfAnotherUserIsRefusedNamingTheLinkAndItsOwner) {
  const passwd* other = OtherUser();
  if (other == nullptr) GTEST_SKIP() << "needs root and the user nobody for the link's owner";
  ScratchDir dir;
  std::filesystem::create_directory("operator");
  WriteBytes("operator/letter.txt", "the operator's letter");
  WriteBytes("operator/theirs.dat", "a file of another user");
  ASSERT_EQ(::chown("operator/theirs.dat", other->pw_uid, other->pw_gid), 0);
  struct Case {
    const char* target;
    bool link_of_other;
    std::string refusal;
  };
  const std::string folder = dir.path().string();
  const Case cases[] = {
      {"operator/letter.txt", true,
       "zefr: zefr.dat is a symbolic link of nobody; only links of this user or root are "
       "followed\n"},
      {"operator/theirs.dat", false,
       "zefr: zefr.dat leads to operator/theirs.dat, a file of nobody; a link is followed only to "
       "a file of this user or root\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::filesystem::remove("zefr.dat");
    std::filesystem::create_symlink(c.target, "zefr.dat");
    if (c.link_of_other) {
      ASSERT_EQ(::lchown("zefr.dat", other->pw_uid, other->pw_gid), 0);
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--headless", "--control=ctl"}, {"--export"}}) {
      const Ran ran = Zefr(arguments);
      EXPECT_EQ(ran.status, 1) << arguments[0];
      EXPECT_EQ(ran.err, c.refusal) << arguments[0];
    }
    EXPECT_EQ(ReadBytes("operator/letter.txt"), "the operator's letter");
    EXPECT_EQ(ReadBytes("operator/theirs.dat"), "a file of another user");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("operator")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"letter.txt", "theirs.dat"}));
  }
}

// A damaged store that may not be replaced (write-protected: as root too) is neither renamed
// aside nor replaced by default pages; the write-protection is seen before anything moves.
TEST(StationFolder, AWriteProtectedDamagedStoreIsLeftWhereItIs) {
  ScratchDir dir;
  WriteBytes("protected.dat", "damaged and write-protected");
  std::filesystem::permissions("protected.dat", static_cast<std::filesystem::perms>(0444));
  std::filesystem::create_symlink("protected.dat", "zefr.dat");
  const Ran ran = Zefr({"--headless", "--control=ctl"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err,
            "zefr: cannot replace damaged protected.dat: Permission denied; it is left as it is\n");
  EXPECT_EQ(ReadBytes("protected.dat"), "damaged and write-protected");
  EXPECT_FALSE(std::filesystem::exists("protected.dat.bak"));
  EXPECT_TRUE(std::filesystem::is_symlink("zefr.dat"));
}

TEST(StationFolder, AStoreThatIsNotAFileIsLeftAndNamed) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo("zefr.dat", 0666), 0);
  const Ran ran = Zefr({"--headless", "--control=ctl"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err,
            "zefr: cannot read the station pages: zefr.dat: is a named pipe, not a regular file; "
            "it is left as it is\n");
  EXPECT_FALSE(std::filesystem::exists("zefr.dat.bak"));
  EXPECT_TRUE(std::filesystem::is_fifo("zefr.dat"));
}

// A fresh start is not a damaged store, and an export without a store says so once.
TEST(StationFolder, AMissingStoreIsAFreshStartNotADamagedOne) {
  ScratchDir dir;
  const Ran exported = Zefr({"--export"});
  EXPECT_EQ(exported.status, 1);
  EXPECT_EQ(exported.err,
            "zefr: zefr.dat: No such file or directory; no station pages to export\n");
  {
    Headless zefr({});
    ASSERT_TRUE(zefr.ready()) << zefr.log();
    EXPECT_THAT(zefr.log(), HasSubstr("no zefr.dat yet: started on fresh default pages, saved"));
    EXPECT_THAT(zefr.log(), Not(HasSubstr("damaged")));
    EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
  }
  WriteBytes(kStoreFileName, "short");
  const Ran damaged = Zefr({"--export"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.err, "zefr: zefr.dat: not a whole store file; the pages are damaged\n");
}

// Temporaries that killed saves of this and earlier versions left go at the start.
TEST(StationFolder, TheStartSweepsTheTemporariesOfEveryScheme) {
  ScratchDir dir;
  const std::vector<std::string> stale = {"zefr.dat.new",
                                          "zefr.dat.new.999999901",
                                          "zefr.dat.999999901.tmp",
                                          "zefr.rtab.new",
                                          "zefr.rtab.999999902.tmp",
                                          "vornik.dat.999999903.new",
                                          "vornik.dat.999999903.tmp"};
  for (const std::string& name : stale) WriteBytes(name, "half written");
  Headless zefr({});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(name)) << name;
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM);
}

// The numeric addresses of this machine beyond loopback (link-local IPv6 ones left out: they
// need a scope to bind).
std::vector<std::string> AddressesBeyondLoopback() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    if (family == AF_INET6 &&
        IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr)) {
      continue;
    }
    char host[NI_MAXHOST];
    const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (::getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) ==
        0) {
      addresses.emplace_back(host);
    }
  }
  ::freeifaddrs(list);
  return addresses;
}

std::string TcpOption(const std::string& host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return "--control-tcp=" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// curl -X POST --data-binary $'\nRT=Hacked\n' http://127.0.0.1:PORT/, byte for byte.
std::string CurlPost(std::uint16_t port) {
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\nContent-Length: 11\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n\r\n\nRT=Hacked\n";
}

TEST(HeadlessControlAccess, AnHttpPostCarryingRadiotextChangesNothing) {
  ScratchDir dir;
  const std::uint16_t port = FreeTcpPort();
  Headless zefr({TcpOption("127.0.0.1", port), "--min-upload-interval=0"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  const std::string store = ReadBytes(kStoreFileName);
  ControlClient browser("127.0.0.1", port);
  ASSERT_TRUE(browser.connected());
  browser.Send(CurlPost(port));
  EXPECT_EQ(browser.Line(), std::nullopt) << "closed without an answer";
  EXPECT_EQ(Count(zefr.log(), "closed: its first line is an HTTP request"), 1) << zefr.log();

  ControlClient playout("ctl");
  EXPECT_THAT(playout.Ask("STATUS"), Not(HasSubstr("Hacked")));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM) << zefr.log();
  EXPECT_EQ(zefr.uploads(), 0) << zefr.log();
  EXPECT_EQ(Count(zefr.log(), " command page="), 1) << zefr.log();  // the STATUS alone
  EXPECT_EQ(ReadBytes(kStoreFileName), store);
}

TEST(HeadlessControlAccess, SixteenIdleClientsDoNotLockOutTheSeventeenth) {
  ScratchDir dir;
  const std::uint16_t port = FreeTcpPort();
  Headless zefr({TcpOption("127.0.0.1", port), "--control-idle=1"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  std::vector<std::unique_ptr<ControlClient>> idle;
  for (int i = 0; i < 16; ++i) {
    idle.push_back(std::make_unique<ControlClient>("127.0.0.1", port));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  // Each is closed once its idle time is up, whatever the others do.
  for (auto& client : idle) {
    EXPECT_EQ(client->Line(), "ERR no line for too long: connection closed");
    EXPECT_EQ(client->Line(), std::nullopt);
  }
  EXPECT_EQ(Count(zefr.log(), " closed: no line for 1 s"), 16) << zefr.log();
  ControlClient playout("127.0.0.1", port);
  EXPECT_EQ(playout.Ask("TA=1"), "OK");
}

TEST(HeadlessControlAccess, AListenerBeyondLoopbackWithoutATokenRefusesToStart) {
  ScratchDir dir;
  const std::uint16_t port = FreeTcpPort();
  std::vector<std::string> hosts = {"0.0.0.0", "::"};
  const std::vector<std::string> own = AddressesBeyondLoopback();
  hosts.insert(hosts.end(), own.begin(), own.end());
  if (own.empty()) std::printf("no address of this machine beyond loopback: 0.0.0.0 and :: only\n");
  for (const std::string& host : hosts) {
    const Ran ran = Zefr({"--headless", TcpOption(host, port)});
    EXPECT_EQ(ran.status, 2) << host;
    EXPECT_THAT(ran.err, HasSubstr(" listens beyond loopback and needs --control-token-file"))
        << host;
    EXPECT_FALSE(ControlClient("127.0.0.1", port).connected()) << host;
    EXPECT_FALSE(fs::exists(kStoreFileName)) << host << ": nothing touched";
  }
}

TEST(HeadlessControlAccess, WithATokenOnlyAClientThatGivesItFirstIsServed) {
  ScratchDir dir;
  WriteBytes("token", "s3cret-Token-42\n");
  ::chmod("token", 0600);
  const std::uint16_t port = FreeTcpPort();
  const std::vector<std::string> own = AddressesBeyondLoopback();
  // Listening on every address; a client comes by one of this machine's own when it has one.
  const std::string client_host = own.empty() ? "127.0.0.1" : own.front();
  Headless zefr(
      {TcpOption("0.0.0.0", port), "--control-token-file=token", "--min-upload-interval=0"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  const std::string address = "0.0.0.0:" + std::to_string(port);
  EXPECT_THAT(zefr.log(), HasSubstr(" control result=\"control listens on TCP " + address +
                                    ", beyond loopback: only clients that first send AUTH and "
                                    "the token are served\"\n"));
  EXPECT_THAT(zefr.log(),
              HasSubstr(" control result=\"warning: TCP " + address +
                        " is open to other machines; keep a firewall in front of it\"\n"));

  ControlClient without(client_host, port);
  EXPECT_EQ(without.Ask("RT=Sneaky"), "ERR send AUTH and the token first");
  EXPECT_EQ(without.Line(), std::nullopt);
  ControlClient wrong(client_host, port);
  EXPECT_EQ(wrong.Ask("AUTH s3cret-Token-4"), "ERR wrong token");
  EXPECT_EQ(wrong.Line(), std::nullopt);
  ControlClient unix_without("ctl");
  EXPECT_EQ(unix_without.Ask("TA=1"), "ERR send AUTH and the token first");

  ControlClient playout(client_host, port);
  EXPECT_EQ(playout.Ask("AUTH s3cret-Token-42"), "OK");
  EXPECT_EQ(playout.Ask("RT=Now playing"), "OK");
  ASSERT_TRUE(zefr.WaitForUploads(1)) << zefr.log();
  EXPECT_THAT(ReportLine(Decoded({"encoder.eep"}), kRtLabel), StartsWith("RT      \"Now playing "));
  ControlClient unix_playout("ctl");
  EXPECT_EQ(unix_playout.Ask("AUTH s3cret-Token-42"), "OK");
  EXPECT_THAT(unix_playout.Ask("STATUS"), HasSubstr("Now playing"));
  EXPECT_EQ(zefr.Terminate(), 128 + SIGTERM) << zefr.log();
  EXPECT_EQ(Count(zefr.log(), " closed: no AUTH first"), 2) << zefr.log();
  EXPECT_EQ(Count(zefr.log(), " closed: a wrong token"), 1) << zefr.log();
  EXPECT_THAT(zefr.log(), Not(HasSubstr("s3cret"))) << "the token is never logged";
  EXPECT_THAT(zefr.log(), Not(HasSubstr("Sneaky")));
}

TEST(HeadlessControlAccess, ATokenFileThatOthersMayReadIsRefused) {
  ScratchDir dir;
  WriteBytes("token", "s3cret\n");
  ::chmod("token", 0644);
  const Ran ran = Zefr({"--headless", "--control=ctl", "--control-token-file=token"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err,
            "zefr: token: mode 0644 lets other users at the token; it must be 0600 or stricter "
            "(chmod 600 token)\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status("ctl")));
}

TEST(HeadlessControlAccess, TheSocketWithAGroupIsMode0660OfThatGroup) {
  ScratchDir dir;
  // Root may give the socket any group; another user one of his own.
  std::optional<SocketGroup> group;
  if (::geteuid() == 0) group = FindGroup("lp");
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
  groups.resize(
      static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
  for (gid_t id : groups) {
    if (!group && id != ::getegid()) group = FindGroup(std::to_string(id));
  }
  if (!group) GTEST_SKIP() << "this user is in no group but his own";
  {
    Headless zefr({"--control-group=" + group->name});
    ASSERT_TRUE(zefr.ready()) << zefr.log();
    struct stat info {};
    ASSERT_EQ(::lstat("ctl", &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0660u);
    EXPECT_EQ(info.st_gid, group->id);
    ControlClient client("ctl");
    EXPECT_EQ(client.Ask("TA=1"), "OK");
  }
  const Ran unknown = Zefr({"--headless", "--control=ctl", "--control-group=no-such-group-here"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "zefr: --control-group: no group 'no-such-group-here'\n");
}

TEST(HeadlessControlAccess, AGroupThisUserIsNotInIsRefused) {
  ScratchDir dir;
  // Run as nobody when the test runs as root; else a group of root's, which this user is not in.
  std::vector<std::string> command;
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv (package util-linux)";
    fs::permissions(".", fs::perms::all);
    command = {"--reuid=65534", "--regid=65534", "--clear-groups", ZEFR_BINARY};
  }
  command.insert(command.end(), {"--headless", "--control=ctl", "--control-group=root"});
  const Ran ran = ::geteuid() == 0 ? RunToEnd("/usr/bin/setpriv", command) : Zefr(command);
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_EQ(ran.err,
            "zefr: cannot listen on \"ctl\": cannot give it to the group root: Operation not "
            "permitted (this user is not in that group, or a system call filter forbids "
            "fchownat)\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status("ctl")));
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".zefr-socket-")) << entry.path();
  }
}

TEST(HeadlessControlAccess, AWatchingClientStaysPastTheIdleTimeOncePastItsAuth) {
  ScratchDir dir;
  WriteBytes("token", "s3cret\n");
  ::chmod("token", 0600);
  Headless zefr({"--control-idle=1", "--control-token-file=token", "--min-upload-interval=0"});
  ASSERT_TRUE(zefr.ready()) << zefr.log();
  ControlClient watcher("ctl");
  EXPECT_EQ(watcher.Ask("AUTH s3cret"), "OK");
  EXPECT_THAT(watcher.Ask("WATCH"), StartsWith("OK watching"));
  // Two idle times at least pass for the watcher: two silent clients closed one after the other.
  for (int i = 0; i < 2; ++i) {
    ControlClient silent("ctl");
    EXPECT_EQ(silent.Line(), "ERR no line for too long: connection closed") << i;
  }
  ControlClient playout("ctl");
  EXPECT_EQ(playout.Ask("AUTH s3cret"), "OK");
  EXPECT_EQ(playout.Ask("RT=For the watcher"), "OK");
  EXPECT_THAT(watcher.Line().value_or("(closed)"), StartsWith("EVENT "));
  EXPECT_EQ(Count(zefr.log(), " closed: no line for 1 s"), 2) << zefr.log();
}

}  // namespace
}  // namespace zefr
