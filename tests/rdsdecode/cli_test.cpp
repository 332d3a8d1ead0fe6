// The built rdsdecode on real files: reports, exit statuses, --hex and --json.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "hand_groups.h"
#include "run_tool.h"

namespace rdsdecode {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Json = nlohmann::json;
using test::Fixture;
using test::kTool;
using test::Lines;
using test::Tool;
using test::UsageMistake;

// station.out, station.eep and station.hex hold one hand-made station (see
// make_fixtures.py beside them).
TEST(Tool, ReportOfTheFixtureStation) {
  for (const std::string name : {"station.out", "station.eep"}) {
    const test::Run run = Tool({Fixture(name)});
    // Twenty good groups in their places leave nothing to report, so both fixtures have to end
    // with status 0 and an empty error stream.
    EXPECT_EQ(run.status, 0) << name << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(run.out, HasSubstr("PI      1A2F\n"
                                   "TP      1\n"
                                   "TA      0\n"
                                   "M/S     music\n"
                                   "DI      0001 (stereo)\n"
                                   "PTY     10 Pop music\n"
                                   "PS      \"RADIO 1 \"\n"
                                   "RT      \"Hello from the test station: \xC3\xA4 marks"));
    // An AF code c stands for 87.5 + c/10 MHz, so codes 5, 76 and 137 give 88.0, 95.1 and 101.2;
    // count code 227 is 224 + 3 frequencies. The 80 blocks are 20 groups of four.
    EXPECT_THAT(run.out,
                HasSubstr("AF      3 (count code 227): 88.0 95.1 101.2 MHz (codes 5 76 137), "
                          "4 fillers\nCT      none\nCheck   80 blocks: all good\n"));
  }
  EXPECT_THAT(Tool({Fixture("station.eep")}).out, HasSubstr(": encoder memory image, 20 groups"));
  EXPECT_THAT(Tool({Fixture("station.out")}).out, HasSubstr(": bit file, 20 groups"));
}

TEST(Tool, FlippedBitFailsWithStatus1) {
  const test::Run run = Tool({Fixture("flipped.out")});
  EXPECT_EQ(run.status, 1);
  // "found none" means that the damaged block's syndrome matches no offset word at all, unlike a
  // sound block that sits in the wrong position.
  EXPECT_THAT(run.out, HasSubstr("Check   80 blocks: 1 failed\n"
                                 "RT group 2 block 3: checkword fails, expected offset C, "
                                 "found none\n"));
  // The two characters of the failed block are not taken.
  EXPECT_THAT(run.out, HasSubstr("RT      \"Hello fr   the test"));
  // The marks stand under the lost characters: nine columns for the label and opening quote, then
  // the eight characters of "Hello fr", make 17 spaces. The third blank in the text above is a
  // real space from block 4 and gets no mark.
  EXPECT_THAT(run.out, HasSubstr("\n                 ??"));
}

TEST(Tool, MissingBlockInHexInput) {
  const test::Run run = Tool({Fixture("station.hex")});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr(": hex group lines, 20 groups"));
  // A missing block is counted apart from failed ones but still gives status 1. The message has
  // both the group number and the line in the file, as the two counts can differ.
  EXPECT_THAT(run.out,
              HasSubstr("Check   80 blocks: 1 missing\ngroup 5 (line 8) block 3: missing\n"));
  // In a 0A group the PS characters travel in block 4, so the loss of a block 3 cannot damage the
  // name.
  EXPECT_THAT(run.out, HasSubstr("PS      \"RADIO 1 \"\n"));
}

TEST(Tool, GroupOutOfPlace) {
  test::ScratchDir dir("out_of_place");
  auto groups = test::Groups({});
  // Indices 0 to 3 are PS groups and 4 to 19 are RT groups 0 to 15, so index 5 is RT group 1. One
  // swap therefore has to give two complaints, one for each place.
  std::swap(groups[1], groups[5]);               // an RT group among the PS groups
  groups[7][1] = test::Block2Of2A(1, 10, 0, 9);  // RT group 3 says segment 9
  groups[10] = test::kClockTimeGroup;            // a clock-time group in RT group 6
  // Checkwords are computed after the groups are moved, so every block checks and status 1 can
  // come only from the order of the groups.
  test::Spill(dir.path() / "moved.out", test::DumpText(test::Bits(groups)));
  const test::Run run = Tool({(dir.path() / "moved.out").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("Check   80 blocks: all good\n"
                                 "PS group 1: type 2A, expected 0A\n"
                                 "RT group 1: type 0A, expected 2A\n"
                                 "RT group 3: segment address 9, expected 3\n"
                                 "RT group 6: type 4A, expected 2A\n"));
}

TEST(Tool, ClockTimeGroupInTheFirstOrLastRadiotextPlace) {
  test::ScratchDir dir("clock_time");
  for (int place : {0, 15}) {
    auto groups = test::Groups({});
    // Place 0 is index 4 and place 15 is index 19, after the four PS groups. A 4A group is
    // accepted here without complaint, while one in RT group 6 is reported as out of place.
    groups[4 + place] = test::kClockTimeGroup;
    test::Spill(dir.path() / "ct.out", test::DumpText(test::Bits(groups)));
    const test::Run run = Tool({(dir.path() / "ct.out").string()});
    EXPECT_EQ(run.status, 0) << place << run.out;
    EXPECT_THAT(run.out,
                HasSubstr("CT      2024-03-01 12:34 UTC, local offset +00:00 (MJD 60370)"));
  }
}

TEST(Tool, UnusableFilesAndOptionsGiveStatus2) {
  test::ScratchDir dir("unusable");
  test::Spill(dir.path() / "short.eep", std::string(100, '\0'));
  // The first line is a complete group, yet one short line makes the whole file unusable: nothing
  // is printed for the good group. Line numbers in the message start at 1.
  test::Spill(dir.path() / "bad.hex", "1A2F 0548 E305 5241\n1A2F 0548 E305\n");  // PS group 0, cut
  test::Spill(dir.path() / "empty", "");
  const std::string missing = (dir.path() / "nonexistent.out").string();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{missing}, "rdsdecode: " + missing + ": cannot open: No such file or directory\n"},
      {{dir.path().string()}, "rdsdecode: " + dir.path().string() + ": is a directory\n"},
      {{"--input=eeprom", (dir.path() / "short.eep").string()},
       "rdsdecode: " + (dir.path() / "short.eep").string() +
           ": not an encoder memory image: 100 bytes, expected 512\n"},
      {{(dir.path() / "bad.hex").string()},
       "rdsdecode: " + (dir.path() / "bad.hex").string() +
           ": line 2: expected four words of four hex digits, found 3\n"},
      {{(dir.path() / "empty").string()},
       "rdsdecode: " + (dir.path() / "empty").string() +
           ": no \"0\" or \"1\" characters: not a bit file\n"},
      {{"--bogus", Fixture("station.out")}, UsageMistake("unknown option '--bogus'")},
      {{"--json", "--hex", Fixture("station.out")},
       UsageMistake("--json and --hex exclude each other")},
      {{"--charset=latin1", Fixture("station.out")},
       UsageMistake("--charset: 'latin1' is not cp437 or rds")},
      {{"--input=wav", Fixture("station.out")},
       UsageMistake("--input: 'wav' is not bits, eeprom, hex or mpx")},
      {{}, UsageMistake("no file given")},
      {{Fixture("station.out"), Fixture("station.eep")}, UsageMistake("more than one file")},
  };
  // Status 2 goes with an empty standard output, and the error text is compared in full, so any
  // change of wording in the tool has to be made here too.
  for (const Case& c : cases) {
    const test::Run run = Tool(c.args);
    EXPECT_EQ(run.status, 2) << c.error;
    EXPECT_EQ(run.out, "") << c.error;
    EXPECT_EQ(run.err, c.error);
  }
}

TEST(Tool, OutputThatCannotBeWrittenIsNamedWithItsReason) {
  // Writes to /dev/full fail with "No space left on device". Short output may stay in a buffer
  // until it is flushed, so the failure has to be noticed at the end of the run as well. The three
  // options cover hex, JSON and the plain report.
  for (const std::string option : {"--hex", "--json", "--charset=cp437"}) {
    const test::Run run =
        test::RunIn(std::filesystem::current_path(), kTool, {option, Fixture("station.out")}, {},
                    "/dev/null", "/dev/full");
    EXPECT_EQ(run.status, 2) << option;
    EXPECT_EQ(run.err, "rdsdecode: standard output: cannot write: No space left on device\n")
        << option;
  }
}

TEST(Tool, HelpAndStandardInput) {
  const test::Run help = Tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: rdsdecode"));
  // With "-" the tool gets no file name, so the memory image has to be recognized by its content
  // and not by an .eep ending.
  const test::Run piped =
      test::RunIn(std::filesystem::current_path(), kTool, {"-"}, {}, Fixture("station.eep"));
  EXPECT_EQ(piped.status, 0);
  EXPECT_THAT(piped.out, HasSubstr("standard input: encoder memory image"));
}

TEST(Tool, RdsCharacterTableOption) {
  const test::Run run = Tool({"--charset=rds", Fixture("station.out")});
  EXPECT_EQ(run.status, 0);
  // The byte 0x84 is "ä" in code page 437 but "í" in the RDS table, and 0x24 is a dollar sign in
  // the one and "¤" in the other. The expected strings are the UTF-8 forms.
  EXPECT_THAT(run.out, HasSubstr("station: \xC3\xAD marks a byte above 7F, \xC2\xA4 differs"));
  EXPECT_THAT(run.out, HasSubstr("characters as the RDS table"));
}

TEST(Tool, HexOutputReadsBackAsTheSameGroups) {
  test::ScratchDir dir("hex_round_trip");
  const test::Run hex = Tool({"--hex", Fixture("station.out")});
  ASSERT_EQ(hex.status, 0) << hex.err;
  const std::vector<std::string> lines = Lines(hex.out);
  // This has to stop the test on a wrong count, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "1A2F 0548 E305 5241");  // PS group 0 of the fixture station, "RA"
  // Block 2 is 0x2000 for type 2A, 0x0400 for TP and 10 << 5 = 0x0140 for the PTY, with segment 0:
  // 0x2540.
  EXPECT_EQ(lines[4], "1A2F 2540 4865 6C6C");  // RT group 0, "Hell"
  test::Spill(dir.path() / "station.hex", hex.out);
  const test::Run again = Tool({"--hex", (dir.path() / "station.hex").string()});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, hex.out);
  // Decoded the same way, apart from the first line that names the input.
  const std::string from_bits = Tool({Fixture("station.out")}).out;
  const std::string from_hex = Tool({(dir.path() / "station.hex").string()}).out;
  // Hex lines carry no checkwords, yet the rest of the report has to agree, the check line
  // included. If a run printed no newline, substr would throw, so two empty outputs cannot pass as
  // equal.
  EXPECT_EQ(from_bits.substr(from_bits.find('\n')), from_hex.substr(from_hex.find('\n')));
}

TEST(Tool, HexOutputMarksFailedBlocks) {
  const test::Run run = Tool({"--hex", Fixture("flipped.out")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.out).at(6), "1A2F 2542 ---- 2074");  // RT group 2: "om" failed, " t"
  // Standard output holds only group lines in this mode, so the complaint goes to the error
  // stream.
  EXPECT_THAT(run.err, HasSubstr("flipped.out: RT group 2 block 3: checkword fails"));
}

TEST(Tool, JsonLinesParseAndCarryTheFields) {
  for (const std::string name : {"station.out", "station.eep", "station.hex", "flipped.out"}) {
    const test::Run run = Tool({"--json", Fixture(name)});
    // Status 1 is allowed because two of these files have a missing or failed block; each group
    // still has to get its line.
    EXPECT_NE(run.status, 2) << name;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 20u) << name;
    for (const std::string& line : lines) {
      EXPECT_TRUE(Json::accept(line)) << name << ": " << line;
    }
  }
  const std::vector<std::string> lines = Lines(Tool({"--json", Fixture("station.out")}).out);
  const Json first = Json::parse(lines[0]);
  EXPECT_EQ(first.at("pi"), "0x1A2F");
  EXPECT_EQ(first.at("group"), "0A");
  EXPECT_EQ(first.at("tp"), true);
  EXPECT_EQ(first.at("ta"), false);
  EXPECT_EQ(first.at("is_music"), true);
  EXPECT_EQ(first.at("prog_type"), "Pop music");
  // The first group brings only two of the eight PS characters, and the name is given only once it
  // is complete.
  EXPECT_FALSE(first.contains("ps"));

  // The fourth PS group completes both the name and the DI bits, which arrive one per group.
  const Json last_ps = Json::parse(lines[3]);
  EXPECT_EQ(last_ps.at("ps"), "RADIO 1 ");
  EXPECT_EQ(last_ps.at("di").at("stereo"), true);
  EXPECT_EQ(last_ps.at("di").at("dynamic_pty"), false);
  const Json second = Json::parse(lines[1]);
  // Group 0 brings the count code and code 5, group 1 brings codes 76 and 137, so the list is
  // complete here. The values are in kHz: 87500 + 100 * 76 = 95100.
  EXPECT_EQ(second.at("alt_frequencies_a").get<std::vector<double>>(),
            (std::vector<double>{88000, 95100, 101200}));

  const Json last_rt = Json::parse(lines[19]);
  EXPECT_EQ(last_rt.at("group"), "2A");
  // The cut at 29 bytes falls just before the first character that takes two bytes in UTF-8.
  EXPECT_EQ(last_rt.at("radiotext").get<std::string>().substr(0, 29),
            "Hello from the test station: ");
}

TEST(Tool, JsonClockTime) {
  test::ScratchDir dir("json_ct");
  // test::kClockTimeGroup, then the same with a local offset of +1:30 (three half hours).
  test::Spill(dir.path() / "ct.hex", "1A2F 4541 D7A4 C880\n1A2F 4541 D7A4 C883\n");
  const std::vector<std::string> lines =
      Lines(Tool({"--json", (dir.path() / "ct.hex").string()}).out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Json::parse(lines[0]).at("clock_time"), "2024-03-01T12:34:00+00:00");
  // The low bits of the last word hold the offset: 0xC883 ends in 3, three half hours. The group
  // carries UTC, and JSON shows local time, 12:34 + 1:30 = 14:04.
  EXPECT_EQ(Json::parse(lines[1]).at("clock_time"), "2024-03-01T14:04:00+01:30");
}

}  // namespace
}  // namespace rdsdecode
