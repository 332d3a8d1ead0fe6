/*
 * Checks how the radiotext A/B flag is chosen and how it is kept in a file between runs.
 * NextAbFlag takes the mode, the last state sent and the new radiotext; SaveRtAbState writes the
 * flag with its text, and LoadRtAbState gives both back for the next choice. The file tests work
 * in a ScratchDir, since the state file is named relative to the current directory.
 */
#include "upload/rt_ab.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/whole_file.h"
#include "scratch_dir.h"

namespace zefr {
namespace {

namespace fs = std::filesystem;

RtAbState Sent(char flag, std::string_view radiotext) { return {flag, Field<64>(radiotext)}; }

struct FlagCase {
  RtAbMode mode;
  std::optional<RtAbState> last;
  std::string radiotext;
  char flag;
};

TEST(RtAbFlag, FixedOrFlippedWhenTheRadiotextChanges) {
  // The fixed modes ignore the last state. Toggle flips only when the 64-byte field differs, so a
  // change of case counts but added trailing blanks do not; with no last state it gives 'B'.
  const FlagCase cases[] = {
      {RtAbMode::kA, std::nullopt, "News", 'A'},
      {RtAbMode::kA, Sent('B', "Old"), "News", 'A'},
      {RtAbMode::kB, std::nullopt, "News", 'B'},
      {RtAbMode::kB, Sent('A', "Old"), "News", 'B'},
      {RtAbMode::kToggle, std::nullopt, "News", 'B'},
      {RtAbMode::kToggle, Sent('A', "News"), "News", 'A'},
      {RtAbMode::kToggle, Sent('B', "News"), "News", 'B'},
      {RtAbMode::kToggle, Sent('A', "News"), "News at nine", 'B'},
      {RtAbMode::kToggle, Sent('B', "News"), "News at nine", 'A'},
      {RtAbMode::kToggle, Sent('A', "News"), "news", 'B'},
      {RtAbMode::kToggle, Sent('A', "News"), "News   ", 'A'},  // the same padded field
  };
  for (const FlagCase& c : cases) {
    EXPECT_EQ(NextAbFlag(c.mode, c.last, Field<64>(c.radiotext)), c.flag) << c.radiotext;
  }
  EXPECT_EQ(AbFlagDigit('A'), '0');
  EXPECT_EQ(AbFlagDigit('B'), '1');
}

TEST(RtAbFile, TheStateSurvivesARestart) {
  ScratchDir dir;
  // A file that does not exist is no problem: there is no state and no message.
  EXPECT_FALSE(LoadRtAbState().state);
  EXPECT_EQ(LoadRtAbState().problem, "");

  const Field<64> first("Now playing: one");
  const char flag = NextAbFlag(RtAbMode::kToggle, LoadRtAbState().state, first);
  ASSERT_FALSE(SaveRtAbState({flag, first}));
  // The form is the flag, a line feed, the 64 bytes of the field and a line feed, 67 bytes in all.
  EXPECT_EQ(ReadBytes(kRtAbFileName), std::string("B\n") + std::string(first.view()) + "\n");
  EXPECT_FALSE(fs::exists("zefr.rtab.new"));

  // The next run: the same text keeps the flag, another one flips it.
  const RtAbLoad load = LoadRtAbState();
  ASSERT_TRUE(load.state);
  EXPECT_EQ(*load.state, (RtAbState{'B', first}));
  EXPECT_EQ(NextAbFlag(RtAbMode::kToggle, load.state, first), 'B');
  EXPECT_EQ(NextAbFlag(RtAbMode::kToggle, load.state, Field<64>("Now playing: two")), 'A');

  // Every byte of the radiotext comes back.
  Field<64> bytes;
  // The values run from 3 to 255 in steps of 4, so control characters and bytes above 127 are
  // covered.
  for (std::size_t i = 0; i < 64; ++i) bytes[i] = static_cast<unsigned char>(i * 4 + 3);
  ASSERT_FALSE(SaveRtAbState({'A', bytes}));
  EXPECT_EQ(LoadRtAbState().state, (RtAbState{'A', bytes}));
}

TEST(RtAbFile, AFileNotInTheFormGivesNoStateAndSaysSo) {
  ScratchDir dir;
  const std::string text(64, 'x');
  // Some of these have the right length of 67 bytes but a wrong flag or separator; others are a
  // byte short, a byte long, empty or far too big.
  for (const std::string& bytes :
       {std::string(), "C\n" + text + "\n", "A\n" + text, "A\n" + text + "\n\n", "A " + text + "\n",
        "A\n" + text + "x", std::string(100000, 'A')}) {
    WriteBytes(kRtAbFileName, bytes);
    const RtAbLoad load = LoadRtAbState();
    EXPECT_FALSE(load.state) << bytes.size();
    EXPECT_EQ(load.problem, "\"zefr.rtab\": not a radiotext A/B state") << bytes.size();
  }
  fs::remove(kRtAbFileName);
  ASSERT_EQ(::mkfifo(kRtAbFileName, 0600), 0);  // no writer: a read would wait for ever
  EXPECT_EQ(LoadRtAbState().problem, "\"zefr.rtab\": is a named pipe, not a regular file");
  fs::remove(kRtAbFileName);
  fs::create_directory(kRtAbFileName);
  EXPECT_FALSE(LoadRtAbState().state);
  EXPECT_NE(LoadRtAbState().problem, "");
}

TEST(RtAbFile, ASaveThatFailsLeavesTheOldFileAndNamesTheFile) {
  ScratchDir dir;
  ASSERT_FALSE(SaveRtAbState(Sent('A', "kept")));
  // The new state is first written under a name made from the process id. A directory of that name
  // makes the save fail before the old file is touched.
  const std::string own = station::TemporaryName(kRtAbFileName, ::getpid());
  fs::create_directory(own);
  EXPECT_EQ(SaveRtAbState(Sent('B', "lost")), "\"" + own + "\": File exists");
  EXPECT_EQ(LoadRtAbState().state, Sent('A', "kept"));
  fs::remove(own);

  // A link left where the new file goes is not written through.
  WriteBytes("elsewhere", "untouched");
  fs::create_symlink("elsewhere", own);
  ASSERT_FALSE(SaveRtAbState(Sent('B', "new")));
  EXPECT_EQ(ReadBytes("elsewhere"), "untouched");
  // The state loads from the real file name, so the link was replaced and not followed.
  EXPECT_EQ(LoadRtAbState().state, Sent('B', "new"));
}

}  // namespace
}  // namespace zefr
