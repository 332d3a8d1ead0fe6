// The built loader on a configuration, then the built rdsdecode on what the
// loader left: the dump and the simulated encoder's memory.
#ifdef VORNIK_BIN

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

#include "clock_time_lines.h"
#include "run_tool.h"

namespace rdsdecode {
namespace {

using ::testing::HasSubstr;

// Every test starts in its own directory where the loader has already run, because SetUp loads the
// configuration with CT mode 0. That run leaves vornik.out and encoder.eep, which the tests read
// back as a report, hex lines, JSON or a comparison. Tests that need another CT mode or a key
// press call Load again in the same directory. The expected text is shared, so a change to
// vornik.dat must be matched in kStation, in kAfAndCheck and in the literals of the JSON and
// comparison tests.
const std::string kTool = RDSDECODE_BIN;
const std::string kLoader = VORNIK_BIN;
const std::filesystem::path kFixtures = FIXTURES;

// What vornik.dat (beside the other fixtures) sets, as the report shows it.
const std::string kStation =
    "PI      D001\n"
    "TP      1\n"
    "TA      1\n"
    "M/S     speech\n"
    "DI      1001 (stereo, dynamic PTY)\n"
    "PTY     11 Rock music\n"
    "PS      \"KOSMOS 7\"\n"
    "RT      \"Kosmos 7: rock all night \xC3\xA4 traffic on the hour                  \"\n"
    "                                  ^\n";
// The count code is 224 plus the number of frequencies, so 227 means 3. A code n stands for 87.5 +
// n/10 MHz: 1 gives 87.6, 204 gives 107.9 and 100 gives 97.5. The four PS groups carry eight AF
// bytes, and the count and three codes leave 4 fillers. The 80 blocks are 20 groups of 4.
const std::string kAfAndCheck =
    "AF      3 (count code 227): 87.6 107.9 97.5 MHz (codes 1 204 100), 4 fillers\n"
    "CT      none\n"
    "Check   80 blocks: all good\n";

class EndToEnd : public ::testing::Test {
 protected:
  // The directory takes the running test's name, so the fixture can only be built while a test is
  // current.
  EndToEnd() : dir_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  // An ASSERT inside Load only returns from Load. The wrapper turns it into a failure of SetUp,
  // and the test body is then not run.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Load('0')); }

  // The loader on vornik.dat with CT mode digit `ct_mode`, keys from `keys`,
  // on the simulated encoder.
  // `status` is the loader's: 3 after an Esc.
  void Load(char ct_mode, const std::string& keys = "", int status = 0) {
    std::string config = test::Slurp(kFixtures / "vornik.dat");
    config[15] = ct_mode;  // the digit after "ZEFR 1.0 ----CT"
    test::Spill(dir_.path() / "vornik.dat", config);
    test::Spill(dir_.path() / "keys", keys);
    const test::Run load =
        test::RunIn(dir_.path(), kLoader, {"vornik.dat"},
                    {"VORNIK_LINK=sim", "VORNIK_SIM_CYCLE_MS=20"}, (dir_.path() / "keys").string());
    ASSERT_EQ(load.status, status) << load.out << load.err;
  }

  test::Run Tool(const std::vector<std::string>& args) {
    return test::RunIn(dir_.path(), kTool, args);
  }

  test::ScratchDir dir_;
};

TEST_F(EndToEnd, DumpShowsTheConfiguration) {
  const test::Run run = Tool({"vornik.out"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("vornik.out: bit file, 20 groups"));
  EXPECT_THAT(run.out, HasSubstr(kStation));
  EXPECT_THAT(run.out, HasSubstr(kAfAndCheck));
}

TEST_F(EndToEnd, DumpToHexAndBackGivesTheSameGroups) {
  const test::Run hex = Tool({"--hex", "vornik.out"});
  ASSERT_EQ(hex.status, 0) << hex.err;
  std::istringstream lines(hex.out);
  std::string first;
  std::getline(lines, first);
  // Each hex line begins with block 1, the PI code.
  EXPECT_EQ(first.substr(0, 4), "D001");
  test::Spill(dir_.path() / "vornik.hex", hex.out);

  const test::Run again = Tool({"--hex", "vornik.hex"});
  EXPECT_EQ(again.status, 0);
  // Equal output for both inputs shows that hex lines lose nothing when they are read back.
  EXPECT_EQ(again.out, hex.out);
  const test::Run report = Tool({"vornik.hex"});
  EXPECT_EQ(report.status, 0);
  EXPECT_THAT(report.out, HasSubstr(kStation));
  EXPECT_THAT(report.out, HasSubstr(kAfAndCheck));
}

TEST_F(EndToEnd, DumpAsJsonLines) {
  const test::Run run = Tool({"--json", "vornik.out"});
  EXPECT_EQ(run.status, 0);
  std::vector<nlohmann::json> groups;
  for (const std::string& line : test::Lines(run.out)) {
    ASSERT_TRUE(nlohmann::json::accept(line)) << line;
    groups.push_back(nlohmann::json::parse(line));
  }
  ASSERT_EQ(groups.size(), 20u);
  for (const nlohmann::json& group : groups) EXPECT_EQ(group.at("pi"), "0xD001");
  EXPECT_EQ(groups[3].at("ps"), "KOSMOS 7");
  EXPECT_EQ(groups[3].at("di").at("dynamic_pty"), true);
  EXPECT_EQ(groups[0].at("prog_type"), "Rock music");
  EXPECT_EQ(groups[0].at("ta"), true);
  EXPECT_EQ(groups[0].at("is_music"), false);
  EXPECT_EQ(groups[19].at("group"), "2A");
  EXPECT_EQ(groups[19].at("radiotext").get<std::string>().substr(0, 24),
            "Kosmos 7: rock all night");
}

TEST_F(EndToEnd, EncoderMemoryShowsTheConfiguration) {
  // The size is checked first because ReadInput takes only 512 bytes as a memory image.
  ASSERT_EQ(std::filesystem::file_size(dir_.path() / "encoder.eep"), 512u);
  const test::Run run = Tool({"encoder.eep"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("encoder.eep: encoder memory image, 20 groups"));
  EXPECT_THAT(run.out, HasSubstr(kStation));
  EXPECT_THAT(run.out, HasSubstr(kAfAndCheck));
  // The memory holds the groups of the dump, bit for bit.
  EXPECT_EQ(Tool({"--hex", "encoder.eep"}).out, Tool({"--hex", "vornik.out"}).out);
}

TEST_F(EndToEnd, ClockTimeGroupOfAnAbortedFirstPass) {
  // An Esc waiting at the first wait for the encoder ends the run before the
  // memory is written; the dump keeps the first pass, with its 4A group.
  struct Case {
    char ct_mode;
    std::string rt_group;
  };
  for (const Case& c : {Case{'1', "RT group 0"}, Case{'2', "RT group 15"}}) {
    const std::time_t before = std::time(nullptr);
    ASSERT_NO_FATAL_FAILURE(Load(c.ct_mode, "\x1b", 3));
    const std::time_t after = std::time(nullptr);
    const test::Run run = Tool({"vornik.out"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr(kStation.substr(0, kStation.find("RT "))));
    // The loader sends the PC's local time with offset 0.
    bool found = false;
    for (const std::string& line : ClockTimeLinesBetween(before, after)) {
      found = found || run.out.find(line) != std::string::npos;
    }
    EXPECT_TRUE(found) << run.out;

    const test::Run json = Tool({"--json", "vornik.out"});
    EXPECT_THAT(json.out, HasSubstr("\"group\":\"4A\""));
    const test::Run hex = Tool({"--hex", "vornik.out"});
    const std::vector<std::string> groups = test::Lines(hex.out);
    ASSERT_EQ(groups.size(), 20u);
    EXPECT_EQ(groups[c.ct_mode == '1' ? 4 : 19].substr(0, 6), "D001 4") << c.rt_group;
  }
}

// Without an Esc the run goes on past the first pass. Both files must then hold the whole
// radiotext again and report "CT      none".
TEST_F(EndToEnd, ClockTimeRunEndsWithoutTheClockTimeGroup) {
  ASSERT_NO_FATAL_FAILURE(Load('1'));
  for (const std::string file : {"encoder.eep", "vornik.out"}) {
    const test::Run run = Tool({file});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr(kStation));
    EXPECT_THAT(run.out, HasSubstr(kAfAndCheck));
  }
}

// What a receiver would hear, as hex lines with time stamps, compared with
// what the loader wrote.
TEST_F(EndToEnd, CaptureComparedWithTheDump) {
  const test::Run hex = Tool({"--hex", "encoder.eep"});
  ASSERT_EQ(hex.status, 0);
  std::string capture;
  for (const std::string& line : test::Lines(hex.out)) {
    capture += "2024-03-01T12:00:00.5Z " + line + "\n";
  }
  // Two rounds of the 20 groups make 40 heard, while the result still counts each loaded group
  // once.
  test::Spill(dir_.path() / "capture.hex", capture + capture);
  for (const std::string dump : {"vornik.out", "encoder.eep"}) {
    const test::Run run = Tool({"--compare", dump, "capture.hex"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("capture.hex compared with " + dump + ": 40 groups heard\n"));
    EXPECT_THAT(run.out, HasSubstr("Result      20 of 20 groups received as loaded\n"));
  }
  // The station's PS changed after the load.
  const std::string ps = capture.substr(0, capture.find('\n'));
  std::string changed = capture;
  // The last four digits of the first line are block 4 of PS group 0, the characters "KO". 0x58 is
  // "X", so 5858 makes them "XX". This capture holds one round only, hence "(once)".
  changed.replace(ps.size() - 4, 4, "5858");
  test::Spill(dir_.path() / "changed.hex", changed);
  const test::Run run = Tool({"--compare", "vornik.out", "changed.hex"});
  // A difference is reported through exit status 1, not only in the text.
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("PS group 0  other content: PS characters 1-2 \"XX\" instead of "
                                 "\"KO\" (once)\n"));
}

}  // namespace
}  // namespace rdsdecode

#endif  // VORNIK_BIN
