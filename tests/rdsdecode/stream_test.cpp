// Inputs as a receiver meets them: bit streams at any offset, slips and
// noise, hex logs of several stations with time stamps, input that arrives
// slowly, and the comparison of a capture with what the loader wrote.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "built_program.h"
#include "hand_groups.h"
#include "input.h"
#include "run_tool.h"

namespace rdsdecode {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test::Digits;
using test::Fixture;
using test::kTool;
using test::Tool;
using test::UsageMistake;

// The seed alone fixes the bits, since the standard defines the output of std::mt19937. Checks on
// exact positions and counts in noise therefore give the same result on each run and platform.
std::vector<unsigned char> RandomBits(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bits(count);
  for (unsigned char& bit : bits) bit = random() & 1u;
  return bits;
}

// One line per group, four words of four upper-case hex digits. The stamp goes in `before` or
// `after`, which must bring its own space: " 2024-03-01 12:00:00" as `after` follows the last word
// directly. Four words and three spaces take 19 characters, so with the closing zero the line fits
// the buffer of 32.
std::string HexLines(const std::vector<test::Words>& groups, const std::string& before = "",
                     const std::string& after = "") {
  std::string text;
  char line[32];
  for (const test::Words& w : groups) {
    std::snprintf(line, sizeof line, "%04X %04X %04X %04X", w[0], w[1], w[2], w[3]);
    text += before + line + after + "\n";
  }
  return text;
}

// The groups of station.out, the hand-made station of the fixtures.
std::vector<test::Words> FixtureGroups() {
  // The words come out of the decoder itself, so tests built on this list also depend on
  // station.out being read correctly as bits.
  return test::WordsOf(ReadInput(test::Slurp(Fixture("station.out")), InputKind::kBits).groups);
}

// The search resumes one character after a match starts, so overlapping matches count as well:
// "aa" occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A receiver finds the block boundary wherever the stream begins.
TEST(Sync, StreamShiftedBy1To103Bits) {
  const std::vector<test::Words> groups = test::Groups({});
  const std::vector<unsigned char> bits = test::Bits(groups);
  // A group is 4 blocks of 26 bits, 104 in all, so 1 to 103 covers the starts that are not on a
  // group boundary. Taking the shift as the seed gives each length its own noise, yet the same on
  // the next run.
  for (std::size_t shift = 1; shift <= 103; ++shift) {
    std::vector<unsigned char> stream = RandomBits(shift, static_cast<unsigned>(shift));
    stream.insert(stream.end(), bits.begin(), bits.end());
    // The second copy follows without a gap. The 20 groups are 2080 bits, a whole number of
    // blocks, so sync must hold across the joint: one event in all and no failed block.
    stream.insert(stream.end(), bits.begin(), bits.end());
    const Input input = ReadInput(Digits(stream), InputKind::kBits);
    ASSERT_EQ(input.error, "") << shift;
    EXPECT_TRUE(input.synced) << shift;
    ASSERT_FALSE(input.sync.events.empty()) << shift;
    EXPECT_TRUE(input.sync.events[0].found);
    // Sync is dated to the first bit of the first good block, not to the bit at which the reader
    // became sure of it. With a shift of 5, the event says bit 5, and so does the place of the
    // first group.
    EXPECT_EQ(input.sync.events[0].bit, shift);
    EXPECT_EQ(input.sync.events.size(), 1u) << shift;
    EXPECT_EQ(input.sync.failed, 0u) << shift;
    std::vector<test::Words> twice = groups;
    twice.insert(twice.end(), groups.begin(), groups.end());
    EXPECT_EQ(test::WordsOf(input.groups), twice) << shift;
    EXPECT_EQ(input.groups[0].place.bit, static_cast<long long>(shift));
  }
}

TEST(Sync, BytesOfAMemoryImageAtAnyOffset) {
  const std::vector<unsigned char> bits = test::Bits(test::Groups({}));
  // An offset inside the first byte, one of exactly a byte, and one of nine bytes and five bits.
  for (std::size_t shift : {3u, 8u, 77u}) {
    std::vector<unsigned char> stream(shift, 0);
    stream.insert(stream.end(), bits.begin(), bits.end());
    // Rounds up to whole bytes with zero bits. With a shift of 3, 2083 bits become 2088; the
    // padding is at most 7 bits, too short to make another block.
    stream.resize((stream.size() + 7) / 8 * 8, 0);
    std::string bytes(stream.size() / 8, '\0');
    for (std::size_t k = 0; k < stream.size(); ++k) {
      // The first bit sent is the top bit of its byte: k = 3 sets 0x10 in byte 0, and k = 8 sets
      // 0x80 in byte 1.
      if (stream[k]) bytes[k / 8] = static_cast<char>(bytes[k / 8] | (0x80 >> (k % 8)));
    }
    const Input input = ReadInput(bytes, InputKind::kEeprom);
    ASSERT_EQ(input.error, "") << shift;
    EXPECT_TRUE(input.synced);
    EXPECT_EQ(input.sync.events.at(0).bit, shift);
    EXPECT_EQ(test::WordsOf(input.groups), test::Groups({})) << shift;
  }
}

// A bit dropped or doubled moves the boundary: sync is lost and found again
// at the new place, and the groups after it decode.
TEST(Sync, SlipsOfOneBit) {
  const std::vector<test::Words> groups = test::Groups({});
  const std::vector<unsigned char> bits = test::Bits(groups);
  struct Case {
    std::size_t at;
    bool doubled;
  };
  // The slips fall inside a block: 1000 is bit 12 of the third block of group 9, 2081 is bit 1 of
  // the second copy, and 3333 is bit 5 of group 12 in that copy.
  for (const Case c : {Case{1000, false}, Case{1000, true}, Case{2081, false}, Case{3333, true}}) {
    std::vector<unsigned char> stream = bits;
    stream.insert(stream.end(), bits.begin(), bits.end());
    if (c.doubled) {
      stream.insert(stream.begin() + static_cast<long>(c.at), stream[c.at]);
    } else {
      stream.erase(stream.begin() + static_cast<long>(c.at));
    }
    // This third copy is added after the slip and stays undamaged, so its 20 groups are the ones
    // that must come out whole at the end, wherever in the first two copies the slip was.
    stream.insert(stream.end(), bits.begin(), bits.end());
    const Input input = ReadInput(Digits(stream), InputKind::kBits);
    ASSERT_EQ(input.error, "");
    // Found, lost, found is the least that must happen. More events are allowed, because a chance
    // match at a wrong offset may be taken up and dropped again.
    ASSERT_GE(input.sync.events.size(), 3u) << c.at;
    EXPECT_TRUE(input.sync.events[0].found);
    EXPECT_FALSE(input.sync.events[1].found);
    EXPECT_TRUE(input.sync.events[2].found);
    // The loss is dated back to where blocks began to fail: not after the slip itself, and at most
    // kLossRun + 1 blocks before it, since a block may fail by chance or hold the slip. The 26 is
    // added on the left to keep the unsigned subtraction on the right small.
    EXPECT_GT(input.sync.events[1].bit + 26, c.at - 26 * BitSync::kLossRun) << c.at;
    EXPECT_LT(input.sync.events[1].bit, c.at + 1) << c.at;
    EXPECT_GT(input.sync.failed, 0u);
    ASSERT_GE(input.groups.size(), 20u);
    const std::vector<Group> last(input.groups.end() - 20, input.groups.end());
    EXPECT_EQ(test::WordsOf(last), groups) << c.at;
  }
}

TEST(Sync, NoiseBurstLosesAndRegains) {
  const std::vector<test::Words> groups = test::Groups({});
  const std::vector<unsigned char> bits = test::Bits(groups);
  std::vector<unsigned char> stream = bits;
  // 400 bits are 15 blocks and 10 bits, so the second copy lies on another block boundary than the
  // first. With a multiple of 26 the old boundary would fit again and nothing would have to be
  // found anew.
  const std::vector<unsigned char> noise = RandomBits(400, 7);
  stream.insert(stream.end(), noise.begin(), noise.end());
  stream.insert(stream.end(), bits.begin(), bits.end());
  const Input input = ReadInput(Digits(stream), InputKind::kBits);
  ASSERT_EQ(input.error, "");
  ASSERT_GE(input.sync.events.size(), 3u);
  EXPECT_EQ(input.sync.events.front().bit, 0u);
  EXPECT_TRUE(input.sync.events.back().found);
  // Only the position within a block is compared. The second copy starts at bit 2480, and 2480 %
  // 26 is 10, so a find at any of its block starts has remainder 10.
  EXPECT_EQ(input.sync.events.back().bit % 26, (2080u + 400u) % 26);
  ASSERT_GE(input.groups.size(), 40u);
  // The first and last 20 groups are compared, and not the whole list, because noise may yield
  // groups of its own between the two copies.
  EXPECT_EQ(test::WordsOf({input.groups.begin(), input.groups.begin() + 20}), groups);
  EXPECT_EQ(test::WordsOf({input.groups.end() - 20, input.groups.end()}), groups);

  // The report says where and how often blocks failed.
  test::ScratchDir dir("noise");
  test::Spill(dir.path() / "noisy.out", Digits(stream));
  const test::Run run = Tool({(dir.path() / "noisy.out").string()});
  // Failed blocks give status 1 although the station was decoded. Status 2 is for mistakes in the
  // call, as the Options test checks.
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("\nSync    found at bit 0, lost at bit "));
  EXPECT_THAT(run.out, HasSubstr(" bits, block error rate "));
  EXPECT_THAT(run.out, HasSubstr("PS      \"RADIO 1 \"\n"));
}

TEST(Sync, NoneFoundIsAFault) {
  test::ScratchDir dir("nosync");
  // The test needs noise in which no chance run of blocks passes for sync. Another seed or a
  // longer stretch may hold one, so check that when changing either number; the 5000 also appears
  // in the expected texts.
  test::Spill(dir.path() / "noise.out", Digits(RandomBits(5000, 3)));
  const test::Run run = Tool({(dir.path() / "noise.out").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("Sync    not found in 5000 bits\n"));
  EXPECT_THAT(run.out, HasSubstr("no block synchronisation found in 5000 bits\n"));
}

// However the input is cut into reads, the same groups come out.
TEST(Streaming, PiecesOfAnySizeGiveTheSameGroups) {
  // 29 bits are one block and 3 bits, so the station starts off the block grid of the stream and
  // the reader has to search for it across the cuts.
  std::vector<unsigned char> shifted = RandomBits(29, 1);
  const std::vector<unsigned char> bits = test::Bits(test::Groups({}));
  shifted.insert(shifted.end(), bits.begin(), bits.end());
  const std::string inputs[] = {
      test::Slurp(Fixture("station.out")),
      test::Slurp(Fixture("station.eep")),
      test::Slurp(Fixture("station.hex")),
      // A last line without its line end: PS group 0 again.
      HexLines(test::Groups({}), "2024-03-01 12:00:00.5 ") + "1A2F 0548 E305 5241",
      Digits(shifted),
  };
  for (const std::string& content : inputs) {
    const Input whole = ReadInput(content, DetectInput(content));
    ASSERT_EQ(whole.error, "");
    // One byte cuts inside every word, and 7 cuts at changing places. 100 bytes hold two stamped
    // lines of 42 bytes and part of a third, so one call has to deliver groups and also keep a
    // remainder.
    for (std::size_t piece : {1u, 7u, 100u}) {
      std::vector<Group> groups;
      std::vector<std::string> times;
      // No kind is given, so the reader must settle it from the pieces, and arrive at what
      // DetectInput says of the whole content.
      GroupReader reader(std::nullopt, [&](const Group& group, std::string_view time) {
        groups.push_back(group);
        // The time is copied into a string, because a string_view does not own its characters and
        // they need not outlast the callback.
        times.emplace_back(time);
      });
      for (std::size_t at = 0; at < content.size(); at += piece) {
        ASSERT_TRUE(reader.Feed(std::string_view(content).substr(at, piece)));
      }
      // Finish has to come before the comparison: an unterminated last line is known to be
      // complete only when the input ends, so its group would be missing without this call.
      ASSERT_TRUE(reader.Finish()) << reader.error();
      EXPECT_EQ(test::WordsOf(groups), test::WordsOf(whole.groups)) << piece;
      ASSERT_EQ(groups.size(), whole.groups.size());
      for (std::size_t g = 0; g < groups.size(); ++g) {
        // The place must count from the start of the input and not of the piece, in lines for hex
        // logs and in bits for bit streams.
        EXPECT_EQ(groups[g].place.line, whole.groups[g].place.line);
        EXPECT_EQ(groups[g].place.bit, whole.groups[g].place.bit);
      }
      if (content.starts_with("2024")) {
        EXPECT_EQ(times.front(), "2024-03-01 12:00:00.5");
      }
    }
  }
}

// Time stamps before or after the four words, as SDR decoders write them; the words are PS
// group 0 of the hand-made station.
TEST(HexStamps, BeforeOrAfterTheWords) {
  struct Case {
    std::string line;
    std::string time;
  };
  const Case cases[] = {
      {"1A2F 0548 E305 5241", ""},
      {"1A2F 0548 E305 5241 @2024/03/01 12:34:56.78", "2024/03/01 12:34:56.78"},
      {"1A2F 0548 E305 5241 2024-03-01T12:34:56Z", "2024-03-01T12:34:56Z"},
      {"1A2F 0548 E305 5241 2024-03-01T12:34:56.123456+01:00", "2024-03-01T12:34:56.123456+01:00"},
      {"1A2F 0548 E305 5241 2024-03-01 12:34:56", "2024-03-01 12:34:56"},
      {"1A2F 0548 E305 5241 2024-03-01 12:34:56.5", "2024-03-01 12:34:56.5"},
      {"2024-03-01 12:34:56 1A2F 0548 E305 5241", "2024-03-01 12:34:56"},
      {"2024-03-01T12:34:56.250+0100 1A2F 0548 E305 5241", "2024-03-01T12:34:56.250+0100"},
      {"[2024-03-01 12:34:56.01] 1A2F 0548 E305 5241", "2024-03-01 12:34:56.01"},
  };
  for (const Case& c : cases) {
    std::string why;
    const std::optional<HexLine> line = ParseHexLine(c.line, why);
    ASSERT_TRUE(line) << c.line << ": " << why;
    // The time comes back as written, without the "@" or the brackets around it; a line of bare
    // words gives an empty time.
    EXPECT_EQ(line->time, c.time) << c.line;
    EXPECT_EQ(line->group.blocks[0].word, 0x1A2F) << c.line;
    EXPECT_EQ(line->group.blocks[3].word, 0x5241) << c.line;
    EXPECT_EQ(DetectInput(c.line + "\n"), InputKind::kHex) << c.line;
  }
  // In order: a time without a date, a date without a time, a time without seconds, a broken date,
  // and a stray word after the groups. The year makes these worth testing: "2024" is also four
  // valid hex digits, so it must not pass for a word.
  for (const std::string bad :
       {"1A2F 0548 E305 5241 12:34:56", "2024-03-01 1A2F 0548 E305 5241",
        "1A2F 0548 E305 5241 2024-03-01 12:34", "2024-13 1A2F 0548 E305 5241",
        "2024-03-01 12:34:56 1A2F 0548 E305 5241 extra"}) {
    std::string why;
    EXPECT_FALSE(ParseHexLine(bad, why)) << bad;
  }
}

// A few bytes of UTF-8 in a header or a comment leave a text file text (the group line: PS
// group 0 of the hand-made station).
TEST(Detect, TextWithSomeUtf8StaysText) {
  const std::string dump = test::DumpText(test::Bits(test::Groups({})));
  // The three bytes in front are the UTF-8 byte order mark. They are outside ASCII but must not
  // turn the dump into a memory image.
  EXPECT_EQ(DetectInput("\xEF\xBB\xBF" + dump), InputKind::kBits);
  EXPECT_EQ(DetectInput("<station=\"R\xC3\xA1"
                        "dio\">\n1A2F 0548 E305 5241\n"),
            InputKind::kHex);
  // The literal is split after \xA1 on purpose: a hex escape takes all hex digits that follow, so
  // the "d" of "dio" would become part of it.
  const std::string header =
      "<station=\"R\xC3\xA1"
      "dio\">\n1A2F 0548 E305 5241\n";
  const Input input = ReadInput(header, DetectInput(header));
  EXPECT_EQ(input.groups.size(), 1u);
  std::string binary = test::EepromImage(test::Bits(test::Groups({})));
  binary.insert(0, "\x01\x02\x03");  // an image at an offset of three bytes
  EXPECT_EQ(DetectInput(binary), InputKind::kEeprom);
  const Input shifted = ReadInput(binary, InputKind::kEeprom);
  ASSERT_EQ(shifted.error, "");
  EXPECT_TRUE(shifted.synced);
  // Three bytes in front are 3 * 8 = 24 bits, so the first block starts at bit 24.
  EXPECT_EQ(shifted.sync.events.at(0).bit, 24u);
  const std::vector<test::Words> groups = test::Groups({});
  ASSERT_GE(shifted.groups.size(), 20u);
  // The image is checked at its two ends: the 4 PS groups come first and the 16 radiotext groups
  // last. What is decoded between them is left open, so the count above is only a lower limit.
  EXPECT_EQ(test::WordsOf({shifted.groups.begin(), shifted.groups.begin() + 4}),
            std::vector<test::Words>(groups.begin(), groups.begin() + 4));
  EXPECT_EQ(test::WordsOf({shifted.groups.end() - 16, shifted.groups.end()}),
            std::vector<test::Words>(groups.begin() + 4, groups.end()));
}

// Two stations in one log: one section each, and --pi keeps one.
TEST(Stations, PiChangeStartsANewSection) {
  test::ScratchDir dir("stations");
  test::HandStation other;
  other.pi = 0x2F3C;
  other.ps = "OTHER FM";
  const std::vector<test::Words> first = test::Groups({});
  const std::vector<test::Words> second = test::Groups(other);
  std::string log;
  for (std::size_t i = 0; i < first.size(); ++i) {
    // Seconds run from 10 to 29 for the 20 groups, so they have two digits without padding. Group
    // 0 gets 12:00:10.5 and group 19 gets 12:00:29.5, the times expected in the report.
    log += HexLines({first[i]}, "", " 2024-03-01 12:00:" + std::to_string(10 + i) + ".5");
  }
  for (std::size_t i = 0; i < second.size(); ++i) {
    log += HexLines({second[i]}, "", " 2024-03-01 12:01:" + std::to_string(10 + i) + ".5");
  }
  test::Spill(dir.path() / "band.hex", log);
  const test::Run run = Tool({(dir.path() / "band.hex").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr(": hex group lines, 40 groups"));
  EXPECT_THAT(run.out, HasSubstr("Station 1A2F: 20 groups (0A 4, 2A 16), first seen "
                                 "2024-03-01 12:00:10.5 at group 0 (line 1), last seen "
                                 "2024-03-01 12:00:29.5 at group 19 (line 20)\nPI      1A2F\n"));
  EXPECT_THAT(run.out, HasSubstr("Station 2F3C: 20 groups (0A 4, 2A 16), first seen "
                                 "2024-03-01 12:01:10.5 at group 20 (line 21)"));
  EXPECT_THAT(run.out, HasSubstr("PS      \"RADIO 1 \"\n"));
  EXPECT_THAT(run.out, HasSubstr("PS      \"OTHER FM\"\n"));
  EXPECT_THAT(run.out, HasSubstr("Check   160 blocks: all good\n"));

  // Both spellings of the option, and a PI in lower case. With one station left, the report has no
  // "Station" heading.
  for (const std::vector<std::string>& pi :
       {std::vector<std::string>{"--pi=2F3C"}, std::vector<std::string>{"-p", "2f3c"}}) {
    std::vector<std::string> args = pi;
    args.push_back((dir.path() / "band.hex").string());
    const test::Run one = Tool(args);
    EXPECT_EQ(one.status, 0);
    EXPECT_THAT(one.out, HasSubstr(": hex group lines, 20 groups"));
    EXPECT_THAT(one.out, Not(HasSubstr("Station ")));
    EXPECT_THAT(one.out, Not(HasSubstr("RADIO 1")));
    EXPECT_THAT(one.out, HasSubstr("PI      2F3C\n"));
  }
  // A group whose PI block failed (PS group 0) belongs to the station heard before it.
  test::Spill(dir.path() / "tail.hex", log + "---- 0548 E305 5241\n");
  // The extra line follows the second station, so 2F3C gets 21 groups and, through the failed
  // block, status 1. 1A2F keeps its 20 groups and status 0: damage in another station's groups
  // does not count.
  for (const std::string pi : {"1A2F", "2F3C"}) {
    const test::Run tail = Tool({"--pi=" + pi, (dir.path() / "tail.hex").string()});
    EXPECT_EQ(tail.status, pi == "1A2F" ? 0 : 1) << pi;
    EXPECT_THAT(tail.out, HasSubstr(pi == "1A2F" ? ", 20 groups" : ", 21 groups")) << pi;
  }
  const test::Run json = Tool({"--json", "--pi", "1A2F", (dir.path() / "band.hex").string()});
  // JSON output is one object per line, so 20 line ends mean 20 groups, and the PI must occur once
  // in each.
  EXPECT_EQ(Count(json.out, "\n"), 20u);
  EXPECT_EQ(Count(json.out, "\"pi\":\"0x1A2F\""), 20u);
}

// A flip of the A/B flag starts a new radiotext.
TEST(RadiotextFlag, FlipStartsANewText) {
  test::ScratchDir dir("ab");
  test::HandStation b;
  // 16 characters and 48 spaces make 64, the full length of a 2A radiotext: 16 groups of 4
  // characters. A shorter text would not match the "radiotext" value compared at the end.
  b.rt = std::string("Second text on B").append(48, ' ');
  std::vector<test::Words> groups = test::Groups({});
  std::vector<test::Words> flipped = test::Groups(b);
  for (test::Words& w : flipped) {
    // The top four bits of block 2 are the group type, and in type 2 bit 4 is the A/B flag: 2547
    // becomes 2557. Type 0 groups are left alone, since the same bit is the traffic announcement
    // flag there.
    if ((w[1] >> 12) == 2) w[1] = static_cast<std::uint16_t>(w[1] | 0x10);
  }
  groups.insert(groups.end(), flipped.begin(), flipped.end());
  // Half of the first text again: not complete, so the last complete one stays.
  const std::vector<test::Words> again = test::Groups({});
  // Entries 4 to 11 are radiotext groups 0 to 7, so 32 of 64 characters, with the flag back at A.
  // The report must still show the B text and count two texts, not three.
  groups.insert(groups.end(), again.begin() + 4, again.begin() + 12);
  test::Spill(dir.path() / "ab.hex", HexLines(groups));
  const test::Run run = Tool({(dir.path() / "ab.hex").string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("RT      \"Second text on B "));
  EXPECT_THAT(run.out, HasSubstr("\nA/B     B, 2 different radiotexts\nAF "));

  const test::Run json = Tool({"--json", (dir.path() / "ab.hex").string()});
  std::vector<nlohmann::json> objects;
  for (const std::string& line : test::Lines(json.out)) {
    objects.push_back(nlohmann::json::parse(line));
  }
  ASSERT_EQ(objects.size(), groups.size());
  EXPECT_FALSE(objects[0].contains("rt_ab"));
  // Entry 4 is the first radiotext group after the 4 PS groups, and 24 the same in the second set.
  // Entry 39 is the last group of that set, the one that completes the B text.
  EXPECT_EQ(objects[4].at("rt_ab"), "A");
  EXPECT_EQ(objects[24].at("rt_ab"), "B");
  EXPECT_EQ(objects[39].at("radiotext"), b.rt);
}

// rdsdecode with `option` reading standard input from a pipe that stays open until Finish.
class PipedTool {
 public:
  // If a pipe or the fork fails, pid_ does not become positive, so started() is false. Tests must
  // check it before they write.
  explicit PipedTool(const std::string& option) {
    if (pipe(in_) != 0 || pipe(out_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in_[0], 0);
      dup2(out_[1], 1);
      // The child has to drop its copy of the write end. A pipe reports its end only when no write
      // end is open, so the tool would otherwise keep its own input open and wait for ever.
      close(in_[1]);
      close(out_[0]);
      std::vector<std::string> words = built_program::command(kTool, {option, "-"});
      execv(words.front().c_str(), built_program::argv(words).data());
      // Reached only when execv fails. _exit ends the child at once, without the exit handlers and
      // buffered output it inherited from the test program; 127 is the shell's status for a
      // command that cannot be run.
      _exit(127);
    }
    close(in_[0]);
    // Without this the read in ReadUntil would never see the end of the output after the tool has
    // exited, as this process would hold a write end itself.
    close(out_[1]);
  }
  // Covers a test that leaves early through a failed ASSERT: the tool still gets its end of input
  // and is waited for. After an explicit Finish this does nothing, because pid_ is -1 by then.
  ~PipedTool() { Finish(); }
  // A copy would close the same descriptors and wait for the same process a second time.
  PipedTool(const PipedTool&) = delete;
  PipedTool& operator=(const PipedTool&) = delete;

  bool started() const { return pid_ > 0; }

  // A single write, and a partial one counts as failure. The texts here are at most 20 short
  // lines, about 400 bytes.
  bool Write(const std::string& text) {
    return write(in_[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // What came out until `part` did, with a generous limit; the input stays open.
  std::string ReadUntil(const std::string& part) {
    std::string got;
    // A silent tool is given 600 waits of 100 ms, one minute. On a timeout, the end of the output
    // or an error the text so far is returned, so a failed match shows what did arrive.
    for (int tries = 0; tries < 600 && got.find(part) == std::string::npos; ++tries) {
      pollfd ready{out_[0], POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(out_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Closes the input and waits: true when the tool exited with status 0.
  bool Finish() {
    if (pid_ <= 0) return false;
    // Closing the input must come before waitpid, since the tool runs until its input ends. The
    // output is closed only after the wait, so that a last write of the tool does not hit a closed
    // pipe. Nobody reads during the wait, so that last output must fit into the pipe.
    close(in_[1]);
    int status = 0;
    waitpid(pid_, &status, 0);
    close(out_[0]);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  // In both pairs [0] is the read end and [1] the write end. The test keeps in_[1] and out_[0];
  // the tool has the other two as standard input and output.
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// Output comes while the input is still open: a decoder's pipe.
TEST(Streaming, OutputBeforeThePipeCloses) {
  for (const std::string option : {"--json", "--hex"}) {
    PipedTool tool(option);
    ASSERT_TRUE(tool.started());
    // PS group 0 of the hand-made station.
    ASSERT_TRUE(tool.Write("1A2F 0548 E305 5241 2024-03-01T12:00:00Z\n"));
    // Read before Finish, so the line can only come from a tool that passes on its output group by
    // group. In --hex output the line ends after the fourth word: the stamp is not repeated.
    EXPECT_THAT(tool.ReadUntil("\n"),
                HasSubstr(option == "--json" ? "\"pi\":\"0x1A2F\"" : "1A2F 0548 E305 5241\n"))
        << option;
    EXPECT_TRUE(tool.Finish()) << option;
  }
}

// With --follow=1s the summary comes while the pipe is still open.
TEST(Streaming, FollowSecondsWhileThePipeIsOpen) {
  PipedTool tool("--follow=1s");
  ASSERT_TRUE(tool.started());
  ASSERT_TRUE(tool.Write(HexLines(test::Groups({}))));
  // Nothing more is written and the input stays open, so only the passing of time can bring the
  // summary out.
  const std::string got = tool.ReadUntil("\nCheck ");
  EXPECT_THAT(got, HasSubstr("standard input: hex group lines, 20 groups"));
  EXPECT_THAT(got, HasSubstr("PS      \"RADIO 1 \"\n"));
  EXPECT_TRUE(tool.Finish());
}

TEST(Streaming, FollowRepeatsTheSummary) {
  test::ScratchDir dir("follow");
  std::vector<test::Words> groups = test::Groups({});
  groups.insert(groups.end(), groups.begin(), groups.end());
  test::Spill(dir.path() / "log.hex", HexLines(groups));
  // 40 groups are twice 15 and 10 more, so the last summary is distinct from the periodic ones.
  // Its count of 40 shows that a summary covers all groups so far, not just those since the one
  // before.
  const test::Run run = Tool({"--follow", "15", (dir.path() / "log.hex").string()});
  EXPECT_EQ(run.status, 0);
  // After 15 and 30 groups, then at the end.
  EXPECT_EQ(Count(run.out, "\nCheck "), 3u) << run.out;
  EXPECT_THAT(run.out, HasSubstr(": hex group lines, 15 groups"));
  EXPECT_THAT(run.out, HasSubstr(": hex group lines, 40 groups"));
}

// The capture carries what the loader wrote, or names what it lacks.
TEST(Compare, CaptureAgainstTheDump) {
  test::ScratchDir dir("compare");
  const std::vector<test::Words> groups = FixtureGroups();
  std::vector<test::Words> capture = groups;
  capture.insert(capture.end(), groups.begin(), groups.end());
  // The clock time is not among the 20 loaded groups. It must appear in the CT line and leave the
  // result at 20 of 20.
  capture.push_back(test::kClockTimeGroup);
  const auto spill = [&](const std::string& name, const std::string& text) {
    test::Spill(dir.path() / name, text);
    return (dir.path() / name).string();
  };
  const std::string good = spill("good.hex", HexLines(capture, "", " 2024-03-01 12:00:00"));
  for (const std::string dump : {"station.out", "station.eep"}) {
    const test::Run run = Tool({"--compare", Fixture(dump), good});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("PS group 0  received 2 times\n"));
    EXPECT_THAT(run.out, HasSubstr("RT group 15 received 2 times\n"));
    EXPECT_THAT(run.out, HasSubstr("CT          2024-03-01 12:34 UTC, local offset +00:00"));
    EXPECT_THAT(run.out, HasSubstr("Result      20 of 20 groups received as loaded\n"));
  }

  std::vector<test::Words> lacking = groups;
  // The 4 PS groups come first, so index 4 + 5 = 9 is radiotext group 5.
  lacking.erase(lacking.begin() + 9);  // RT group 5
  std::vector<test::Words> changed = groups;
  changed[1][3] = static_cast<std::uint16_t>('X' << 8 | 'Y');  // PS characters 3 and 4
  std::string damaged = HexLines(groups);
  // The first two words with their spaces take 2 * 5 = 10 characters, so the four replaced are the
  // third word.
  damaged.replace(damaged.find("1A2F 2547 ") + 10, 4,
                  "----");  // RT group 7 (block 2 2547), block 3
  struct Case {
    std::string capture;
    std::string line;
  };
  // Each capture spoils one group in another way: absent, received with other content, or received
  // damaged. All three count as not received as loaded, hence 19 of 20 and status 1.
  const Case cases[] = {
      {spill("lacking.hex", HexLines(lacking)), "RT group 5  not received\n"},
      {spill("changed.hex", HexLines(changed)),
       "PS group 1  other content: PS characters 3-4 \"XY\" instead of \"DI\" (once)\n"},
      {spill("damaged.hex", damaged), "RT group 7  received with a checkword failure (once)\n"},
  };
  for (const Case& c : cases) {
    const test::Run run = Tool({"--compare=" + Fixture("station.out"), c.capture});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_THAT(run.out, HasSubstr(c.line));
    EXPECT_THAT(run.out, HasSubstr("Result      19 of 20 groups received as loaded\n"));
    EXPECT_THAT(run.out, HasSubstr("CT          no clock-time group heard\n"));
  }
  // The hex log holds the same groups but is a capture, not something a loader reads, so it is
  // refused as the reference. That is a mistake in the call: status 2, not the 1 of a failed
  // comparison.
  const test::Run not_a_dump = Tool({"--compare", good, good});
  EXPECT_EQ(not_a_dump.status, 2);
  EXPECT_EQ(not_a_dump.err,
            "rdsdecode: " + good + ": not a loader dump or encoder memory image of 20 groups\n");
}

// The conventions of a command-line tool.
TEST(Options, ValuesHelpAndVersion) {
  test::ScratchDir dir("options");
  test::Spill(dir.path() / "stamped.hex", HexLines(FixtureGroups(), "2024-03-01T12:00:00Z "));
  const std::string stamped = (dir.path() / "stamped.hex").string();
  const std::string by_content = Tool({stamped}).out;
  EXPECT_THAT(by_content, HasSubstr(": hex group lines, 20 groups"));
  // The value may follow as its own argument, after "=", or directly after the short letter, and
  // options may stand after the file name. All must equal the output with the kind detected.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--input", "hex", stamped},
                                               std::vector<std::string>{"--input=hex", stamped},
                                               std::vector<std::string>{"-i", "hex", stamped},
                                               std::vector<std::string>{stamped, "-ihex"}}) {
    const test::Run run = Tool(args);
    EXPECT_EQ(run.status, 0) << args[0];
    EXPECT_EQ(run.out, by_content) << args[0];
  }
  // The stamped log and the bit dump hold the same groups, so equal output shows that neither the
  // stamps nor the kind of input leaves a trace in the two machine formats.
  EXPECT_EQ(Tool({"-x", stamped}).out, Tool({"--hex", Fixture("station.out")}).out);
  EXPECT_EQ(Tool({"-j", stamped}).out, Tool({"--json", Fixture("station.out")}).out);

  const test::Run version = Tool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, ::testing::MatchesRegex("rdsdecode [0-9]+\\.[0-9]+\\.[0-9]+\n"));
  EXPECT_EQ(Tool({"-V"}).out, version.out);
  const test::Run help = Tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const std::string option : {"--json", "--hex", "--charset", "--input", "--pi", "--follow",
                                   "--compare", "--help", "--version"}) {
    EXPECT_THAT(help.out, HasSubstr(option));
  }
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The message names the option without its value, "--nope" for "--nope=1", and in a cluster just
  // the letter at fault: "-jq" complains of "-q", as "-j" is valid. The last case has two options
  // that are valid alone but not together.
  const Case cases[] = {
      {{"-q", stamped}, UsageMistake("unknown option '-q'")},
      {{"--nope=1", stamped}, UsageMistake("unknown option '--nope'")},
      {{stamped, "--input"}, UsageMistake("option '--input' needs a value")},
      {{"--json=yes", stamped}, UsageMistake("option '--json' takes no value")},
      {{"-jq", stamped}, UsageMistake("unknown option '-q'")},
      {{"--pi=12345", stamped}, UsageMistake("--pi: '12345' is not four hex digits")},
      {{"--follow=0", stamped},
       UsageMistake("--follow: '0' is not a number of groups or of seconds (10s)")},
      {{"--follow=10s", "--json", stamped},
       UsageMistake("--follow repeats the summary: not with --json, --hex or --compare")},
  };
  for (const Case& c : cases) {
    const test::Run run = Tool(c.args);
    EXPECT_EQ(run.status, 2) << c.err;
    // Standard output must stay empty on a mistake, so that a program reading it never takes an
    // error text for data.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}
}  // namespace
}  // namespace rdsdecode
