// The built loader on a configuration, then the built rdsdecode on what the
// loader left: the dump and the simulated encoder's memory.
#ifdef VORNIK_BIN

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "json_check.h"
#include "run_tool.h"

namespace rdsdecode {
namespace {

using ::testing::HasSubstr;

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
const std::string kAfAndCheck =
    "AF      3 (count code 227): 87.6 107.9 97.5 MHz (codes 1 204 100), 4 fillers\n"
    "CT      none\n"
    "Check   80 blocks: all good\n";

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() : dir_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  void SetUp() override {
    std::filesystem::copy_file(kFixtures / "vornik.dat", dir_.path() / "vornik.dat");
    const test::Run load = test::RunIn(dir_.path(), kLoader, {"vornik.dat"},
                                       {"VORNIK_LINK=sim", "VORNIK_SIM_CYCLE_MS=20"});
    ASSERT_EQ(load.status, 0) << load.out << load.err;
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
  EXPECT_EQ(first.substr(0, 4), "D001");
  test::Spill(dir_.path() / "vornik.hex", hex.out);

  const test::Run again = Tool({"--hex", "vornik.hex"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, hex.out);
  const test::Run report = Tool({"vornik.hex"});
  EXPECT_EQ(report.status, 0);
  EXPECT_THAT(report.out, HasSubstr(kStation));
  EXPECT_THAT(report.out, HasSubstr(kAfAndCheck));
}

TEST_F(EndToEnd, DumpAsJsonLines) {
  const test::Run run = Tool({"--json", "vornik.out"});
  EXPECT_EQ(run.status, 0);
  std::istringstream in(run.out);
  std::vector<test::Json> groups;
  for (std::string line; std::getline(in, line);) {
    const std::optional<test::Json> json = test::JsonReader::Parse(line);
    ASSERT_TRUE(json) << line;
    groups.push_back(*json);
  }
  ASSERT_EQ(groups.size(), 20u);
  for (const test::Json& group : groups) EXPECT_EQ(group.Find("pi")->string, "0xD001");
  EXPECT_EQ(groups[3].Find("ps")->string, "KOSMOS 7");
  EXPECT_TRUE(groups[3].Find("di")->Find("dynamic_pty")->boolean);
  EXPECT_EQ(groups[0].Find("prog_type")->string, "Rock music");
  EXPECT_TRUE(groups[0].Find("ta")->boolean);
  EXPECT_FALSE(groups[0].Find("is_music")->boolean);
  EXPECT_EQ(groups[19].Find("group")->string, "2A");
  EXPECT_EQ(groups[19].Find("radiotext")->string.substr(0, 24), "Kosmos 7: rock all night");
}

}  // namespace
}  // namespace rdsdecode

#endif  // VORNIK_BIN
