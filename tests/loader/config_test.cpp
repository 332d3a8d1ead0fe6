#include "data/config.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "data/cells.h"

namespace vornik {

// The record as the fields' values, so that a failed comparison shows which field differs.
void PrintTo(const LoaderConfig& c, std::ostream* os) {
  // GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to stay in the
  // namespace of LoaderConfig, outside the unnamed one.
  const auto cells = [os](std::span<const Cell> bits) {
    for (Cell b : bits) *os << b;
    *os << ' ';
  };
  *os << "ct " << c.ct_mode << " printer " << c.printer << " port " << c.port << " ps \"";
  // Numbers instead of characters, since a text may hold 0, 255 or control bytes.
  for (unsigned char ch : c.ps_text) *os << static_cast<int>(ch) << ',';
  *os << "\" rt \"";
  for (unsigned char ch : c.rt_text) *os << static_cast<int>(ch) << ',';
  *os << "\" pi ";
  cells(c.pi_bits);
  *os << "pty ";
  cells(c.pty_bits);
  *os << "ms " << c.ms << " tp " << c.tp << " ta " << c.ta << " ab " << c.ab_flag << " di ";
  cells(c.di_bits);
  *os << "af ";
  for (const auto& word : c.af_words) cells(word);
}

namespace {

// The lines of a configuration as the editor writes them (here with AF count 3: codes 1, 2, 3).
// Ruler for the PS line (8) and the RT line (64):
//        1234567890123456789012345678901234567890123456789012345678901234
//   PS:  RDS TEST
//   RT:  101 FM - music, news and the weather for the valley, day & night
std::vector<std::string> station_lines() {
  return {"ZEFR 1.0 ----CT0",
          "0",
          "0000001101111000",
          "RDS TEST",
          "101 FM - music, news and the weather for the valley, day & night",
          "0001101000101111",
          "01010",
          "1",
          "1",
          "0",
          "0",
          "0001",
          "3",
          "00000001",
          "00000010",
          "00000011"};
}

std::string join(const std::vector<std::string>& lines, std::string_view end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + std::string(end);
  return text;
}

// The station lines with line `number` (counted from 1) replaced; further lines are appended.
std::string with_line(std::size_t number, const std::string& line,
                      std::vector<std::string> extra = {}) {
  std::vector<std::string> lines = station_lines();
  lines[number - 1] = line;
  lines.insert(lines.end(), extra.begin(), extra.end());
  return join(lines);
}

std::vector<std::string> first_lines(std::size_t count) {
  std::vector<std::string> lines = station_lines();
  lines.resize(count);
  return lines;
}

template <std::size_t N>
std::array<unsigned char, N> text_of(std::string_view chars, unsigned char rest = ' ') {
  std::array<unsigned char, N> text;
  text.fill(rest);
  // The conversion to unsigned char turns '\xff' into 255 whether char is signed or not.
  for (std::size_t i = 0; i < chars.size() && i < N; ++i) text[i] = chars[i];
  return text;
}

template <std::size_t N>
std::array<Cell, N> bits_of(unsigned long value) {
  // The most significant bit goes into cell 0, in the order of the digits on the line: 0b01010 is
  // the line "01010".
  std::array<Cell, N> cells{};
  put_bits(cells, 0, N, value);
  return cells;
}

std::array<std::array<Cell, 16>, 4> af_of(std::array<unsigned, 8> slots) {
  std::array<std::array<Cell, 16>, 4> words{};
  // The even slot is the high byte: 227 and 1 give 0xE301. Slot 0 is 224 plus the AF count, and
  // 205 stands in slots without a frequency; a value above 255 in an odd slot would spill into its
  // neighbour.
  for (std::size_t g = 0; g < 4; ++g) words[g] = bits_of<16>(slots[2 * g] << 8 | slots[2 * g + 1]);
  return words;
}

// The record that station_lines should give. Fields whose lines hold 0 are left at their defaults.
LoaderConfig station_config() {
  LoaderConfig c;
  c.port = 888;
  c.ps_text = text_of<8>("RDS TEST");
  c.rt_text = text_of<64>("101 FM - music, news and the weather for the valley, day & night");
  c.pi_bits = bits_of<16>(0x1A2F);
  c.pty_bits = bits_of<5>(0b01010);
  c.ms = 1;
  c.tp = 1;
  c.di_bits = {0, 0, 0, 1};
  c.af_words = af_of({227, 1, 2, 3, 205, 205, 205, 205});
  return c;
}

template <typename Change>
LoaderConfig station_with(Change change) {
  LoaderConfig c = station_config();
  change(c);
  return c;
}

LoaderConfig read(const std::string& text, bool whole) {
  // The reader gets a span over the caller's text, so the text has to live until the reading is
  // done.
  TextReader in(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  return read_config(in, whole);
}

struct ReaderCase {
  const char* name;
  std::string text;
  bool whole;
  LoaderConfig expected;
};

std::vector<ReaderCase> reader_cases() {
  const std::string station = join(station_lines());
  // The RT line read where the PI bits belong: "101 FM - music, " gives 1010000000000000, and the
  // fields after PI take the rest of the RT line, none of them a "1" or an AF digit.
  const auto shifted_by_one = [](LoaderConfig& c) {
    // With nine characters on the PS line, eight fill the name and the ninth is taken where the
    // line end is expected. The real line end then closes RT at once, so RT is blank and PI begins
    // on the RT line. The AF count meets a character that is no digit from 1 to 7, so slot 0 is
    // 224.
    c.rt_text = text_of<64>("");
    c.pi_bits = bits_of<16>(0xA000);
    c.pty_bits = {};
    c.ms = c.tp = c.ta = c.ab_flag = 0;
    c.di_bits = {};
    c.af_words = af_of({224, 205, 205, 205, 205, 205, 205, 205});
  };
  return {
      {"crlf_line_ends", station, true, station_config()},
      {"lf_line_ends", join(station_lines(), "\n"), true, station_config()},
      {"ps_short", with_line(4, "AB"), true,
       station_with([](LoaderConfig& c) { c.ps_text = text_of<8>("AB"); })},
      {"ps_eight", with_line(4, "ABCDEFGH"), true,
       station_with([](LoaderConfig& c) { c.ps_text = text_of<8>("ABCDEFGH"); })},
      {"ps_nine", with_line(4, "ABCDEFGHI"), true, station_with([&](LoaderConfig& c) {
         c.ps_text = text_of<8>("ABCDEFGH");
         shifted_by_one(c);
       })},
      {"ps_ten", with_line(4, "ABCDEFGHIJ"), true, station_with([&](LoaderConfig& c) {
         c.ps_text = text_of<8>("ABCDEFGH");
         shifted_by_one(c);
         c.rt_text = text_of<64>("J");
       })},
      {"rt_empty", with_line(5, ""), true,
       station_with([](LoaderConfig& c) { c.rt_text = text_of<64>(""); })},
      {"stray_cr_in_ps", with_line(4, "RDS\rTEST"), true,
       station_with([](LoaderConfig& c) { c.ps_text = text_of<8>("RDSTEST"); })},
      {"bytes_0_and_255_kept", with_line(4, std::string("A\0\xff", 3)), true,
       station_with([](LoaderConfig& c) { c.ps_text = text_of<8>(std::string("A\0\xff", 3)); })},
      {"ct_digit_0", with_line(1, "ZEFR 1.0 ----CT0"), true, station_config()},
      {"ct_digit_1", with_line(1, "ZEFR 1.0 ----CT1"), true,
       station_with([](LoaderConfig& c) { c.ct_mode = 1; })},
      {"ct_digit_2", with_line(1, "ZEFR 1.0 ----CT2"), true,
       station_with([](LoaderConfig& c) { c.ct_mode = 2; })},
      {"ct_digit_3", with_line(1, "ZEFR 1.0 ----CT3"), true, station_config()},
      {"ct_letter", with_line(1, "ZEFR 1.0 ----CTx"), true, station_config()},
      {"header_not_compared", with_line(1, "anything at all1"), true,
       station_with([](LoaderConfig& c) { c.ct_mode = 1; })},
      {"printer_digit", with_line(2, "7"), true,
       station_with([](LoaderConfig& c) { c.printer = 7; })},
      {"printer_letter", with_line(2, "P"), true, station_config()},
      {"port_all_ones", with_line(3, std::string(16, '1')), true,
       station_with([](LoaderConfig& c) { c.port = 65535; })},
      {"port_other_chars_are_0", with_line(3, "2000001101111000"), true, station_config()},
      {"af_count_0", join(first_lines(12)) + "0", true, station_with([](LoaderConfig& c) {
         c.af_words = af_of({224, 205, 205, 205, 205, 205, 205, 205});
       })},
      {"af_count_7", with_line(13, "7", {"11001100", "00110010", "01100100", "10010110"}), true,
       station_with([](LoaderConfig& c) {
         // Seven codes, three from the station lines and four appended, fill the slots behind 224
         // + 7 = 231, so no 205 is left.
         c.af_words = af_of({231, 1, 2, 3, 204, 50, 100, 150});
       })},
      {"af_count_8", with_line(13, "8"), true, station_with([](LoaderConfig& c) {
         // Only seven slots follow the count, so 8 is treated as no frequencies and the AF lines
         // are not used.
         c.af_words = af_of({224, 205, 205, 205, 205, 205, 205, 205});
       })},
      {"ends_after_line_3", join({"ZEFR 1.0 ----CT1", "2", "0000001101111000"}), true,
       [] {
         // Past the end each take gives 255: text characters keep that value, bit cells become 0
         // because 255 is not '1', and the AF count is no digit, so it reads as none.
         LoaderConfig c;
         c.ct_mode = 1;
         c.printer = 2;
         c.port = 888;
         c.ps_text = text_of<8>("", 255);
         c.rt_text = text_of<64>("", 255);
         c.af_words = af_of({224, 205, 205, 205, 205, 205, 205, 205});
         return c;
       }()},
      {"ctrl_z_in_rt", with_line(5, "101 FM\x1a - music"), true,
       [] {
         // Ctrl-Z ends the file inside RT: the six characters before it stay, and the other 58 are
         // 255, not spaces.
         LoaderConfig c;
         c.port = 888;
         c.ps_text = text_of<8>("RDS TEST");
         c.rt_text = text_of<64>("101 FM", 255);
         c.af_words = af_of({224, 205, 205, 205, 205, 205, 205, 205});
         return c;
       }()},
      {"empty_file", "", true,
       [] {
         LoaderConfig c;
         c.ps_text = text_of<8>("", 255);
         c.rt_text = text_of<64>("", 255);
         c.af_words = af_of({224, 205, 205, 205, 205, 205, 205, 205});
         return c;
       }()},
      {"lines_1_to_3_only", with_line(1, "ZEFR 1.0 ----CT2", {"junk"}), false,
       [] {
         LoaderConfig c;
         c.ct_mode = 2;
         c.port = 888;
         return c;
       }()},
      {"lines_1_to_3_then_nothing", "ZEFR 1.0 ----CT0\r\n5\r\n0000001101111000", false,
       [] {
         LoaderConfig c;
         c.printer = 5;
         c.port = 888;
         return c;
       }()},
  };
}

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderTable : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, GivesTheRecord) {
  const ReaderCase& c = GetParam();
  EXPECT_EQ(read(c.text, c.whole), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Config, ReaderTable, testing::ValuesIn(reader_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ReaderTakes, TakesNothingAfterTheLastAfLine) {
  // A reader over the file and a trailing line: the take after the last AF line end is that
  // line's first character, so nothing of it was taken before.
  const std::string text = join(station_lines()) + "after";
  TextReader in(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  read_config(in, true);
  EXPECT_EQ(in.take(), 'a');
}

TEST(ReaderTakes, LinesOneToThreeLeaveTheLineEndOfLineThree) {
  const std::string text = join(station_lines());
  TextReader in(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  read_config(in, false);
  EXPECT_EQ(in.take(), '\n');
  EXPECT_EQ(in.take(), 'R');
}

TEST(TextReader, PastTheEndGives255Forever) {
  // Split in two because \x1ab would be read as one longer escape. The b stands behind Ctrl-Z and
  // must not come out.
  const std::string text =
      "a\r\x1a"
      "b";
  TextReader in(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  EXPECT_EQ(in.take(), 'a');
  // Only a carriage return and Ctrl-Z are left, yet the end is not reported ahead of time: a take
  // has to run into it first.
  EXPECT_FALSE(in.ended());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(in.take(), 255);
  EXPECT_TRUE(in.ended());
}

TEST(ConfigFile, ReadsTheFixtureAndItsLfTwin) {
  LoaderConfig crlf;
  LoaderConfig lf;
  ASSERT_FALSE(read_config(FIXTURES "/config/station.dat", true, crlf));
  ASSERT_FALSE(read_config(FIXTURES "/config/station_lf.dat", true, lf));
  EXPECT_EQ(crlf, station_config());
  EXPECT_EQ(lf, station_config());
}

TEST(ConfigFile, FixturesOfTheFileEdges) {
  LoaderConfig c;
  ASSERT_FALSE(read_config(FIXTURES "/config/short.dat", true, c));
  EXPECT_EQ(c.port, 888);
  EXPECT_EQ(c.ps_text, text_of<8>("", 255));
  ASSERT_FALSE(read_config(FIXTURES "/config/ctrl_z.dat", true, c));
  EXPECT_EQ(c.rt_text, text_of<64>("101 FM - music, news and the wea", 255));
  EXPECT_EQ(c.pi_bits, bits_of<16>(0));
  ASSERT_FALSE(read_config(FIXTURES "/config/ps_nine.dat", true, c));
  // The same shift as in the ps_nine case.
  EXPECT_EQ(c.rt_text, text_of<64>(""));
  EXPECT_EQ(c.pi_bits, bits_of<16>(0xA000));
}

TEST(ConfigFile, OpenAndReadFailuresNameTheStep) {
  LoaderConfig c;
  const FileError missing = read_config(FIXTURES "/config/no such file.dat", true, c);
  EXPECT_EQ(missing.step, "open");
  EXPECT_EQ(missing.reason, ENOENT);
  const FileError directory = read_config(FIXTURES "/config", true, c);
  EXPECT_EQ(directory.step, "open");
  EXPECT_EQ(directory.reason, EISDIR);
}

}  // namespace
}  // namespace vornik

namespace vornik {
namespace {

// Where a file ended when it ended before the AF count of line 13.
TEST(ConfigFile, NamesTheLineWhereAFileEndedBeforeLine13) {
  const std::vector<std::string> all = station_lines();
  const auto first = [&](std::size_t n) {
    return std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
  };
  struct Case {
    const char* name;
    std::string text;
    // The number of the last line with anything on it, even if its line end is missing; empty when
    // the file got as far as the AF count.
    std::optional<std::size_t> short_at;
  };
  const std::string twelve = join(first(12));
  const std::string thirteen = join(first(13));
  const Case cases[] = {
      {"whole", join(all), std::nullopt},
      {"13 lines, no AF line: the count announces three", thirteen, std::nullopt},
      {"13 lines without the last line end", thirteen.substr(0, thirteen.size() - 2), std::nullopt},
      {"12 lines", twelve, 12},
      {"12 lines without the last line end", twelve.substr(0, twelve.size() - 2), 12},
      {"11 lines and the first DI digit", join(first(11)) + "0", 12},
      {"3 lines", join(first(3)), 3},
      {"3 lines, line feeds only", join(first(3), "\n"), 3},
      {"Ctrl-Z after line 5", join(first(5)) + "\x1a" + join(all), 5},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    TextReader in(std::span(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()));
    // No case expects 99, so a call that leaves the value alone fails.
    std::optional<std::size_t> short_at = 99;
    read_config(in, true, &short_at);
    EXPECT_EQ(short_at, c.short_at) << c.name;
  }
  // Lines 1 to 3 are all that the direct load needs: no more is looked for.
  TextReader in(std::span(reinterpret_cast<const unsigned char*>(""), std::size_t{0}));
  std::optional<std::size_t> short_at = 99;
  read_config(in, false, &short_at);
  EXPECT_EQ(short_at, std::nullopt);
}

}  // namespace
}  // namespace vornik
