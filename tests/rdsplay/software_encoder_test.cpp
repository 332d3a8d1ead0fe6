// The software encoder: the headless editor on the simulated encoder, driven by playout over
// its control socket, and the player following the memory file as the sound card's signal.
// What rdsdecode hears in that signal is what the uploads put on air, switched at a group
// boundary without a block lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <ctime>

#include "air.h"
#include "clock_time_lines.h"

namespace rdsplay::test {
namespace {

using ::testing::HasSubstr;

// One command over the editor's control socket, and its answer.
std::string Ask(const std::string& socket_path, const std::string& command) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "cannot connect";
  }
  const std::string line = command + "\n";
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
  std::string answer;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') answer += c;
  ::close(fd);
  return answer;
}

std::size_t SizeOf(const fs::path& path) {
  std::error_code e;
  const auto size = fs::file_size(path, e);
  return e ? 0 : static_cast<std::size_t>(size);
}

// The radiotexts that JSON lines give, in the order they came, each once.
std::vector<std::string> Radiotexts(const std::string& json) {
  std::vector<std::string> texts;
  std::istringstream lines(json);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("\"radiotext\":\"");
    if (at == std::string::npos) continue;
    const std::string text = line.substr(at + 13, line.find('"', at + 13) - at - 13);
    if (texts.empty() || texts.back() != text) texts.push_back(text);
  }
  return texts;
}

class SoftwareEncoder : public ::testing::Test {
 protected:
  const std::map<std::string, std::string> env_{
      {"VORNIK_LINK", "sim"}, {"VORNIK_SIM_CYCLE_MS", "5"}, {"TZ", "UTC"}};
  Station station_;
};

// The editor starts the loader itself: a cross build's tests leave it out (scripts/test-arm64).
using SoftwareEncoderWithEditor = SoftwareEncoder;

TEST_F(SoftwareEncoderWithEditor, PlayoutTextGoesOnAirAndTheNextUploadSwitchesAtAGroupBoundary) {
  const pid_t zefr = station_.Start(
      ZEFR_BIN, {"--headless", "--control=ctl", "--min-upload-interval=0", "--rt-ab=toggle"}, env_);
  const fs::path log = station_.dir() / ".zefr" / ".stderr";
  ASSERT_TRUE(WaitFor([&] { return ReadAll(log).find(" start page=") != std::string::npos; }))
      << ReadAll(log);
  EXPECT_EQ(Ask(station_.path("ctl"), "RT=First text from the playout"), "OK");
  ASSERT_TRUE(WaitFor([&] {
    return ReadAll(log).find(" upload page=1 kind=plain result=\"OK\"") != std::string::npos;
  })) << ReadAll(log);

  const unsigned rate = 171000;
  const pid_t player = station_.Start(
      RDSPLAY_BIN, {"--follow", "--rate=171000", "--seconds=7", "-o", "air.raw", "encoder.eep"});
  // A cycle and a half of the first memory, then the second upload.
  ASSERT_TRUE(WaitFor([&] { return SizeOf(station_.dir() / "air.raw") > 2 * rate * 26 / 10; }));
  EXPECT_EQ(Ask(station_.path("ctl"), "RT=Second text after the switch"), "OK");
  const auto played = station_.Finish(player, RDSPLAY_BIN);
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_THAT(played.err, testing::MatchesRegex(
                              "rdsplay: [0-9-]+ [0-9:]+ encoder.eep: new memory, playing from "
                              "(PS|RT) group [0-9]+\n"));
  ::kill(zefr, SIGTERM);
  station_.Finish(zefr, ZEFR_BIN);

  const auto decoded =
      station_.Run(RDSDECODE_BIN, {"--input=mpx", "--rate=171000", "--json", "air.raw"});
  EXPECT_EQ(decoded.status, 0) << "a block failed, at the switch or elsewhere\n" << decoded.err;
  EXPECT_EQ(decoded.err, "");
  const std::vector<std::string> texts = Radiotexts(decoded.out);
  ASSERT_EQ(texts.size(), 2u) << decoded.out;
  EXPECT_EQ(texts[0].substr(0, 30), "First text from the playout   ");
  EXPECT_EQ(texts[1].substr(0, 32), "Second text after the switch    ");
  EXPECT_THAT(decoded.out, HasSubstr("\"pi\":\"0x"));
  const auto summary = station_.Run(RDSDECODE_BIN, {"--input=mpx", "--rate=171000", "air.raw"});
  EXPECT_EQ(Line(summary.out, "PI"), Line(station_.Run(RDSDECODE_BIN, {"encoder.eep"}).out, "PI"));
  EXPECT_EQ(Line(summary.out, "PS"), "PS      \"FM RADIO\"");
  EXPECT_THAT(Line(summary.out, "A/B"), HasSubstr("2 different radiotexts"));
  EXPECT_EQ(BlockErrorRate(summary.out), 0.0) << summary.out;
}

TEST_F(SoftwareEncoder, HalfWrittenMemoryIsNeverPlayed) {
  station_.Load();
  const std::string whole = ReadAll(station_.dir() / "encoder.eep");
  const pid_t player = station_.Start(
      RDSPLAY_BIN, {"--follow", "--rate=192000", "--seconds=5", "-o", "air.raw", "encoder.eep"});
  ASSERT_TRUE(WaitFor([&] { return SizeOf(station_.dir() / "air.raw") > 2 * 192000; }));
  // A writer that has written the PS half and closed the file; then one that is too long.
  std::ofstream(station_.dir() / "encoder.eep", std::ios::binary) << whole.substr(0, 300);
  const fs::path log = station_.dir() / ".rdsplay" / ".stderr";
  ASSERT_TRUE(WaitFor([&] { return ReadAll(log).find("300 bytes") != std::string::npos; }));
  std::ofstream(station_.dir() / "encoder.eep", std::ios::binary) << whole << "x";
  const auto played = station_.Finish(player, RDSPLAY_BIN);
  EXPECT_EQ(played.status, 0);
  EXPECT_THAT(played.err, HasSubstr("encoder.eep: not a whole encoder memory image: 300 bytes, "
                                    "expected 512; the last whole memory plays on\n"));
  EXPECT_THAT(played.err, HasSubstr("513 bytes"));
  EXPECT_THAT(played.err, testing::Not(HasSubstr("new memory")));
  const auto decoded = station_.Run(RDSDECODE_BIN, {"--input=mpx", "--rate=192000", "air.raw"});
  EXPECT_EQ(decoded.status, 0) << decoded.out;
  EXPECT_THAT(Line(decoded.out, "RT"), HasSubstr("Valley FM"));
}

TEST_F(SoftwareEncoder, ClockTimeGroupOfTheLoadGoesOnAir) {
  // A clock-time upload whose wait for the encoder was ended by Esc: the loader's dump keeps
  // the first pass, the 4A group in the first RT slot, and the player plays the dump.
  std::string config = ReadAll(EXAMPLES "/vornik.dat");
  config[config.find("----CT") + 6] = '1';
  std::ofstream(station_.dir() / "vornik.dat", std::ios::binary) << config;
  std::ofstream(station_.dir() / "esc", std::ios::binary) << "\x1b";
  const std::time_t before = std::time(nullptr);
  const auto loaded = station_.Run(VORNIK_BIN, {"vornik.dat"}, env_, station_.dir() / "esc");
  const std::time_t after = std::time(nullptr);
  ASSERT_THAT(loaded.out, HasSubstr("ABORTED")) << loaded.out << loaded.err;
  ASSERT_EQ(
      station_.Run(RDSPLAY_BIN, {"--rate=228000", "--cycles=3", "-o", "air.wav", "vornik.out"})
          .status,
      0);
  const auto decoded = station_.Run(RDSDECODE_BIN, {"air.wav"});
  EXPECT_EQ(decoded.status, 0) << decoded.out;
  // The loader's local time, with offset 0: the minute of the load.
  bool found = false;
  for (const std::string& line : ClockTimeLinesBetween(before, after)) {
    found = found || Line(decoded.out, "CT").rfind(line, 0) == 0;
  }
  EXPECT_TRUE(found) << decoded.out;
  const auto json = station_.Run(RDSDECODE_BIN, {"--json", "air.wav"});
  EXPECT_EQ(Count(json.out, "\"group\":\"4A\""), 3) << "one in each cycle";
}

}  // namespace
}  // namespace rdsplay::test
