#include "pages/tables.h"

#include <gtest/gtest.h>

#include <bitset>
#include <iterator>

namespace zefr {
namespace {

TEST(HexDigitTable, SixteenUpperCaseKeysOnly) {
  EXPECT_EQ(HexDigitBits('0'), "0000");
  EXPECT_EQ(HexDigitBits('9'), "1001");
  EXPECT_EQ(HexDigitBits('A'), "1010");
  EXPECT_EQ(HexDigitBits('F'), "1111");
  // '/', ':', '@' and 'G' border the ranges 0-9 and A-F, so a range check off by one fails here.
  for (unsigned char c : {'a', 'f', 'G', ' ', '/', ':', '@'}) EXPECT_EQ(HexDigitBits(c), "") << c;
}

TEST(PtyTable, KeysNamesAndCodes) {
  // The RDS programme types 0 to 15 and 31 (IEC 62106), with the names the screen shows;
  // the code goes out as the type's five bits, most significant first.
  const struct {
    char key;
    const char* name;
    unsigned type;
  } expected[] = {
      {'A', "none    ", 0},  {'B', "News    ", 1},  {'C', "Affairs ", 2},  {'D', "Info    ", 3},
      {'E', "Sport   ", 4},  {'F', "Educate ", 5},  {'G', "Drama   ", 6},  {'H', "Culture ", 7},
      {'I', "Science ", 8},  {'J', "Varied  ", 9},  {'K', "Pop M   ", 10}, {'L', "Rock M  ", 11},
      {'M', "M.O.R. M", 12}, {'N', "Light M ", 13}, {'O', "Classics", 14}, {'P', "Other M ", 15},
      {'Q', "ALERT   ", 31},
  };
  ASSERT_EQ(kPtyTable.size(), std::size(expected));
  for (std::size_t i = 0; i < kPtyTable.size(); ++i) {
    const auto& want = expected[i];
    SCOPED_TRACE(want.key);
    const PtyEntry* entry = FindPty(static_cast<unsigned char>(want.key));
    ASSERT_EQ(entry, &kPtyTable[i]);  // the picker steps through the keys in this order
    EXPECT_EQ(entry->key, static_cast<unsigned char>(want.key));
    EXPECT_EQ(entry->name, want.name);
    EXPECT_EQ(entry->code, std::bitset<5>(want.type).to_string());
  }
  EXPECT_EQ(FindPty('@'), nullptr);
  EXPECT_EQ(FindPty('R'), nullptr);
  EXPECT_EQ(FindPty('a'), nullptr);
}

}  // namespace
}  // namespace zefr
