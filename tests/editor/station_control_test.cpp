/*
 * Checks how station settings become loader input and when an upload is handed out, skipped or
 * counted as sent. No loader runs here: DueUpload hands out an order, and UploadDone gives the
 * control a made-up Outcome, after which it may hand out the next. ServedClient adds socket
 * commands and runs the control's turns in the same thread. The flag file and the socket have
 * relative names, so a ScratchDir comes first in the StationControl tests.
 */
#include "control/station_control.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "pages/store.h"
#include "scratch_dir.h"
#include "upload/upload.h"

namespace zefr {
namespace {

using std::chrono::seconds;

// The lines of a configuration text, without their CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    // Skips both bytes of the CR LF, so an empty line stays in the list as an empty string and the
    // line indexes used below hold.
    at = end + 2;
  }
  return lines;
}

TEST(UploadSettings, PortPrinterAndFlagLinesOfTheConfigurationText) {
  StationPage page;
  struct Case {
    UploadSettings settings;
    std::string printer, port, ab;
  };
  // Fields left out of a case keep their defaults, which the first row pins down. The port is
  // written as 16 binary digits, highest bit first: 0xD010 gives 1101 0000 0001 0000, and 1 keeps
  // its fifteen leading zeros.
  const Case cases[] = {
      {{}, "0", "0000001101111000", "0"},
      {{.port_address = 0xD010, .printer = 1}, "1", "1101000000010000", "0"},
      {{.port_address = 1, .printer = 9, .ab_flag_digit = '1'}, "9", "0000000000000001", "1"},
      {{.port_address = 65535}, "0", "1111111111111111", "0"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = Lines(ConfigurationText(page, '0', c.settings));
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[1], c.printer);
    EXPECT_EQ(lines[2], c.port);
    EXPECT_EQ(lines[10], c.ab);
  }
  EXPECT_EQ(ConfigurationText(page, '1', UploadSettings{}), ConfigurationText(page, '1'));
}

// One options object is changed step by step, so going back to kLocal must take --clock out again.
// Whole vectors are compared, so the order of the options counts too.
TEST(UploadSettings, LoaderOptionsOnlyWhereTheyDifferFromTheDefault) {
  EditorOptions options;
  EXPECT_TRUE(LoaderOptions(options).empty());
  options.clock = ClockMode::kUtc;
  EXPECT_EQ(LoaderOptions(options), std::vector<std::string>{"--clock=utc"});
  options.charset = Charset::kRds;
  EXPECT_EQ(LoaderOptions(options), (std::vector<std::string>{"--clock=utc", "--charset=rds"}));
  options.clock = ClockMode::kLocal;
  EXPECT_EQ(LoaderOptions(options), std::vector<std::string>{"--charset=rds"});
  options.link = "gpio";
  options.gpio = "gpiochip0:17,27,22";
  options.gpio_ready = "inverted";
  EXPECT_EQ(LoaderOptions(options),
            (std::vector<std::string>{"--charset=rds", "--link=gpio", "--gpio=gpiochip0:17,27,22",
                                      "--gpio-ready=inverted"}));
}

UploadOutcome Outcome(int loader_status) {
  UploadOutcome outcome;
  outcome.loader = {LoaderRun::End::kExited, loader_status, ""};
  return outcome;
}

// SettingsFor works out the flag the next upload would carry; UploadDone records it only after a
// load that succeeded. The first text gets digit 1, flag B, and is offered the same digit again
// after the failed load. The inner scope ends the first control before the second one reads the
// file it left.
TEST(StationControl, TheToggledFlagFollowsOnlyUploadsThatWentOnAir) {
  ScratchDir dir;
  EditorOptions options;
  options.rt_ab = RtAbMode::kToggle;
  PageSet pages;
  SetDefaultPages(pages);
  {
    StationControl control(options, nullptr);
    EXPECT_EQ(control.SettingsFor(pages).ab_flag_digit, '1');
    control.UploadDone(Outcome(3), "12:00:00");  // failed: nothing counts as sent
    EXPECT_FALSE(std::filesystem::exists(kRtAbFileName));
    EXPECT_EQ(control.SettingsFor(pages).ab_flag_digit, '1');
    EXPECT_EQ(control.UploadDone(Outcome(0), "12:00:01"), "OK");
    EXPECT_EQ(control.status().ab_flag, 'B');
    EXPECT_EQ(control.status().last_upload_time, "12:00:01");
    EXPECT_EQ(control.SettingsFor(pages).ab_flag_digit, '1') << "the same text keeps its flag";
    // Sending the same text again must not toggle the flag; the B read back below shows it.
    control.UploadDone(Outcome(0), "12:00:02");
  }
  // A new control (a restart) reads the flag back.
  StationControl control(options, nullptr);
  EXPECT_EQ(control.status().ab_flag, 'B');
  pages.Current().RT.Assign("Another text");
  EXPECT_EQ(control.SettingsFor(pages).ab_flag_digit, '0');
}

TEST(StationControl, ADamagedFlagFileIsLoggedAndTheEditorStartsAfresh) {
  ScratchDir dir;
  WriteBytes(kRtAbFileName, "X\n");
  EditorOptions options;
  options.rt_ab = RtAbMode::kToggle;
  std::vector<std::string> logged;
  StationControl control(options, [&](const LogEvent& event) { logged.push_back(*event.result); });
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(kRtAbFileName), std::string::npos) << logged[0];
  EXPECT_EQ(control.status().ab_flag, 'A');
}

TEST(StationControl, CommandsAndTheClockAreScheduledAsOneUploadAtATime) {
  ScratchDir dir;
  EditorOptions options;
  options.min_upload_interval = 10;
  StationControl control(options, nullptr);
  PageSet pages;
  SetDefaultPages(pages);
  const ScheduleTime start{};
  EXPECT_FALSE(control.DueUpload(pages, start));
  control.RequestClockTime();
  std::optional<DueUploadOrder> upload = control.DueUpload(pages, start);
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->ct_mode_digit, '1');
  EXPECT_EQ(upload->settings.ab_flag_digit, '0');
  EXPECT_TRUE(upload->settings.loader_options.empty());
  // A request made while a run is out is kept, not dropped: it comes due after UploadDone, one
  // second after the first, with min_upload_interval at 10.
  control.RequestClockTime();
  EXPECT_FALSE(control.DueUpload(pages, start)) << "one loader run at a time";
  control.UploadDone(Outcome(0), "t");
  upload = control.DueUpload(pages, start + seconds(1));
  ASSERT_TRUE(upload);
  control.UploadDone(Outcome(0), "t");
  EXPECT_FALSE(control.WakeAt(start));
}

// A client of the station control's socket, served in this thread: each
// command is answered by the turns of the control that it takes.
class ServedClient {
 public:
  // Connects before the control takes a turn: the kernel queues the connection on the listening
  // socket until a later Service call. Listen must therefore have been called first.
  ServedClient(StationControl& control, PageSet& pages) : control_(control), pages_(pages) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string("ctl").copy(address.sun_path, sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~ServedClient() { ::close(fd_); }
  bool connected() const { return connected_; }

  // Sends one command and runs the control until a whole line has come back. 500 turns of at most
  // 20 ms in poll bound the wait to about ten seconds.
  std::string Ask(const std::string& line) {
    const std::string sent = line + "\n";
    if (::send(fd_, sent.data(), sent.size(), MSG_NOSIGNAL) < 0) return "(not sent)";
    std::string answer;
    for (int turn = 0; turn < 500; ++turn) {
      std::vector<pollfd> fds = control_.PollFds();
      ::poll(fds.data(), fds.size(), 20);
      control_.Service(fds, pages_);
      char c = 0;
      // A blocking read would stop the very thread that has to produce the answer. Reading byte by
      // byte leaves what follows the newline in the socket for the next Ask.
      while (::recv(fd_, &c, 1, MSG_DONTWAIT) == 1) {
        if (c == '\n') return answer;
        answer += c;
      }
    }
    return "(no answer)";
  }

 private:
  StationControl& control_;
  PageSet& pages_;
  int fd_ = -1;
  bool connected_ = false;
};

TEST(StationControl, AnUploadThatWouldWriteWhatTheEncoderHoldsIsSkipped) {
  ScratchDir dir;
  EditorOptions options;
  options.control_socket = "ctl";
  options.min_upload_interval = 0;
  options.headless = true;
  std::vector<LogEvent> logged;
  StationControl control(options, [&](const LogEvent& event) { logged.push_back(event); });
  ASSERT_EQ(control.Listen(), std::nullopt);
  PageSet pages;
  SetDefaultPages(pages);
  ServedClient client(control, pages);
  ASSERT_TRUE(client.connected());
  const ScheduleTime now{};
  // Plays one loader run to its end and returns whether there was one to play, not whether it
  // succeeded.
  const auto load = [&](int loader_status) {
    const std::optional<DueUploadOrder> upload = control.DueUpload(pages, now);
    if (upload) control.UploadDone(Outcome(loader_status), "t");
    return upload.has_value();
  };

  // Nothing is known of the encoder at the start: the first command loads.
  EXPECT_EQ(client.Ask("RT=" + std::string(64, 'x')), "OK");
  EXPECT_TRUE(load(0));
  // All of these meet the 64 x's loaded above. The last one differs as sent but, cut from 70 to 64
  // characters, matches what the encoder holds.
  const std::pair<std::string, std::string> unchanged[] = {
      {"RT=" + std::string(64, 'x'), "OK unchanged"},
      {"UPLOAD", "OK unchanged"},
      {"TA=0", "OK unchanged"},
      {"PAGE=1", "OK unchanged; page 1"},
      {"RT=" + std::string(70, 'x'), "OK unchanged; cut to 64 characters (70 given)"},
  };
  for (const auto& [line, answer] : unchanged) {
    EXPECT_EQ(client.Ask(line), answer) << line;
    EXPECT_FALSE(load(0)) << line;
  }
  EXPECT_EQ(logged.back().name, "command");
  EXPECT_EQ(logged.back().line, "RT=" + std::string(70, 'x'));
  EXPECT_EQ(logged.back().result, "OK unchanged; cut to 64 characters (70 given)");
  EXPECT_EQ(logged.back().client,
            "uid:" + std::to_string(::getuid()) + ",pid:" + std::to_string(::getpid()));
  EXPECT_EQ(logged.back().priority, LogPriority::kInfo);

  // Commands during a load that come back to what it put on air: the one
  // more upload they asked for is skipped, and the log says so.
  EXPECT_EQ(client.Ask("RT=Song B"), "OK");
  // This run stays open during the next two commands. Its result is not known yet, so going back
  // to Song B gets a plain OK, not "unchanged".
  const std::optional<DueUploadOrder> running = control.DueUpload(pages, now);
  ASSERT_TRUE(running);
  EXPECT_EQ(client.Ask("RT=Song C"), "OK");
  EXPECT_EQ(client.Ask("RT=Song B"), "OK");
  control.UploadDone(Outcome(0), "t");
  EXPECT_FALSE(load(0));
  EXPECT_EQ(logged.back().name, "upload-skipped");
  EXPECT_EQ(logged.back().page, 1);
  EXPECT_EQ(logged.back().result, "unchanged, the encoder holds this page");
  EXPECT_FALSE(control.schedule().pending());

  // After a failed load the memory may hold anything: the same text loads.
  EXPECT_EQ(client.Ask("RT=Song D"), "OK");
  EXPECT_TRUE(load(1));
  EXPECT_EQ(client.Ask("RT=Song D"), "OK");
  EXPECT_TRUE(load(0));
  EXPECT_EQ(client.Ask("RT=Song D"), "OK unchanged");

  // The clock-time cycle loads all the same.
  control.RequestClockTime();
  // The page is still Song D, which the encoder holds, so a comparison of pages alone would have
  // skipped this upload.
  const std::optional<DueUploadOrder> clock_time = control.DueUpload(pages, now);
  ASSERT_TRUE(clock_time);
  EXPECT_EQ(clock_time->kind, UploadKind::kClockTime);
}

TEST(LoggedLine, ControlCharactersAndBadBytesShownAsQuestionMarks) {
  // Multi-byte UTF-8 passes whole, while ESC and the stray 0xff become one question mark each. A
  // line of 300 characters is cut to 200 plus three dots.
  EXPECT_EQ(LoggedLine("RT=Grüße"), "RT=Grüße");
  EXPECT_EQ(LoggedLine("RT=a\x1b[2Jb\xff"), "RT=a?[2Jb?");
  EXPECT_EQ(LoggedLine(std::string(300, 'x')), std::string(200, 'x') + "...");
}

}  // namespace
}  // namespace zefr
