#include "farewell.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zefr {
namespace {

TEST(Farewell, FiftyOneCharactersOnTheirOwnLine) {
  // The text as the operator reads it: the scrambled store and its unscrambling agree.
  const std::string kText = "ZEFR 1.0 EU wishes you a clear signal. Goodbye now!";
  ASSERT_EQ(kText.size(), 51u);
  EXPECT_EQ(FarewellText(), kText);
  std::ostringstream out;
  PrintFarewell(out);
  EXPECT_EQ(out.str(), "\n" + kText + "\n");
}

}  // namespace
}  // namespace zefr
