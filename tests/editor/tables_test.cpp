#include "pages/tables.h"

#include <gtest/gtest.h>

namespace zefr {
namespace {

TEST(HexDigitTable, SixteenUpperCaseKeysOnly) {
  EXPECT_EQ(HexDigitBits('0'), "0000");
  EXPECT_EQ(HexDigitBits('9'), "1001");
  EXPECT_EQ(HexDigitBits('A'), "1010");
  EXPECT_EQ(HexDigitBits('F'), "1111");
  for (unsigned char c : {'a', 'f', 'G', ' ', '/', ':', '@'}) EXPECT_EQ(HexDigitBits(c), "") << c;
}

TEST(PtyTable, KeysNamesAndCodes) {
  ASSERT_NE(FindPty('A'), nullptr);
  EXPECT_EQ(FindPty('A')->name, "none    ");
  EXPECT_EQ(FindPty('B')->code, "00001");
  EXPECT_EQ(FindPty('M')->name, "M.O.R. M");
  EXPECT_EQ(FindPty('Q')->name, "ALERT   ");
  EXPECT_EQ(FindPty('Q')->code, "11111");
  EXPECT_EQ(FindPty('@'), nullptr);
  EXPECT_EQ(FindPty('R'), nullptr);
  for (const PtyEntry& entry : kPtyTable) {
    EXPECT_EQ(entry.name.size(), 8u);
    EXPECT_EQ(entry.code.size(), 5u);
    EXPECT_EQ(FindPty(entry.key), &entry);
  }
}

}  // namespace
}  // namespace zefr
