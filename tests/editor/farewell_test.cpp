/*
 * Checks that the farewell text has 51 characters, all printable ASCII, and is printed between two
 * newlines.
 */
#include "farewell.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zefr {
namespace {

TEST(Farewell, FiftyOneCharactersOnTheirOwnLine) {
  EXPECT_EQ(FarewellText().size(), 51u);
  for (char ch : FarewellText()) EXPECT_TRUE(ch >= 32 && ch < 127) << static_cast<int>(ch);
  std::ostringstream out;
  PrintFarewell(out);
  EXPECT_EQ(out.str(), "\n" + FarewellText() + "\n");
}

}  // namespace
}  // namespace zefr
