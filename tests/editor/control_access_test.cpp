/*
 * Checks the two guards of the control connection: a token read from a private file and compared
 * as a whole, and the test for addresses that stay on this machine. The token tests work on real
 * files in a scratch directory, setting the mode after writing the bytes. A refused file must give
 * both a problem text and an empty token.
 */
#include "control/control_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "scratch_dir.h"

namespace zefr {
namespace {

using ::testing::HasSubstr;

TEST(ControlToken, TheFirstLineOfAFileForTheOwnerAlone) {
  ScratchDir dir;
  struct Case {
    std::string bytes;
    std::string token;
  };
  // Blanks and a carriage return around the first line are dropped, but blanks inside it are kept,
  // so "no line end" is one token.
  const Case cases[] = {
      {"s3cret\n", "s3cret"},
      {"  s3cret \r\nsecond line\n", "s3cret"},
      {"no line end", "no line end"},
  };
  for (const Case& c : cases) {
    WriteBytes("token", c.bytes);
    ::chmod("token", 0600);
    const ControlTokenRead read = ReadControlToken("token");
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.token, c.token);
  }
  ::chmod("token", 0400);
  // The file still holds the last case's bytes; a mode stricter than 0600 is accepted.
  EXPECT_EQ(ReadControlToken("token").token, "no line end");
}

TEST(ControlToken, AFileOthersMayReadOrNoTokenIsRefusedNamingTheFile) {
  ScratchDir dir;
  struct Case {
    std::string bytes;
    mode_t mode;
    std::string problem;
  };
  // Any group or other permission bit is enough for refusal, even write alone as in 0620. 5000
  // bytes exceed the limit of 4096.
  const Case cases[] = {
      {"s3cret\n", 0640,
       "token: mode 0640 lets other users at the token; it must be 0600 or "
       "stricter (chmod 600 token)"},
      {"s3cret\n", 0604, "token: mode 0604"},
      {"s3cret\n", 0620, "token: mode 0620"},
      {"\nsecond\n", 0600, "token: holds no token on its first line"},
      {"", 0600, "token: holds no token on its first line"},
      {std::string(5000, 'x'), 0600, "token: longer than 4 KiB, not a token file"},
  };
  for (const Case& c : cases) {
    WriteBytes("token", c.bytes);
    ::chmod("token", c.mode);
    const ControlTokenRead read = ReadControlToken("token");
    EXPECT_THAT(read.problem, HasSubstr(c.problem));
    EXPECT_EQ(read.token, "");
  }
  EXPECT_EQ(ReadControlToken("missing").problem, "missing: No such file or directory");
  // Mode 0700 gives others no access, so the refusal must come from the file type.
  std::filesystem::create_directory("folder");
  ::chmod("folder", 0700);
  EXPECT_EQ(ReadControlToken("folder").problem, "folder: not a regular file");
  // A named pipe is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  EXPECT_EQ(ReadControlToken("pipe").problem, "pipe: not a regular file");
}

TEST(ControlToken, MatchesOnlyTheWholeToken) {
  EXPECT_TRUE(TokensMatch("s3cret", "s3cret"));
  for (const char* other : {"", "s3cre", "s3cret ", "S3cret", "s3cres", "xs3cret"}) {
    EXPECT_FALSE(TokensMatch(other, "s3cret")) << other;
  }
  // The explicit length 7 keeps the trailing zero byte in the view. A comparison that stopped at
  // the zero would wrongly match.
  EXPECT_FALSE(TokensMatch(std::string_view("s3cret\0", 7), "s3cret"));
}

TEST(LoopbackAddress, OnlyAddressesOfThisMachineAlone) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true},        {"127.1.2.3", true}, {"::1", true},
      {"::ffff:127.0.0.1", true}, {"0.0.0.0", false},  {"::", false},
      {"192.168.1.20", false},    {"10.0.0.1", false}, {"128.0.0.1", false},
      {"::ffff:10.0.0.1", false}, {"fe80::1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoopbackAddress(c.host), c.loopback) << c.host;
}

}  // namespace
}  // namespace zefr
