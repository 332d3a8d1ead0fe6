#include "control/cp437_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zefr {
namespace {

struct Case {
  std::string utf8;
  std::string cp437;
};

TEST(Utf8ToCp437, GlyphsControlCharactersAndBrokenSequences) {
  const Case cases[] = {
      {"Now playing", "Now playing"},
      {"Grüße aus Brno",
       "Gr\x81\xE1"
       "e aus Brno"},
      {"╔═╗ ░▒▓ αß", "\xC9\xCD\xBB \xB0\xB1\xB2 \xE0\xE1"},
      {"⌂", "\x7F"},  // the glyph of byte 127
      // Without a CP437 glyph: '?'.
      {"5 €", "5 ?"},
      {"Čeština", "?e?tina"},
      {"😀!", "?!"},
      {"☺", "?"},  // the glyph of byte 1: not a text character
      // Decomposed letters: composed where CP437 has the letter, else the letter alone.
      {"Gru\u0308\u00DFe",
       "Gr\x81\xE1"
       "e"},
      {"C\u0327a E\u0301te\u0301 A\u030A",
       "\x80"
       "a \x90t\x82 \x8F"},
      {"C\u030Ceske\u0301", "Cesk\x82"},
      {"\u0308x", "x"},
      {"u\u0308\u0308", "\x81"},
      {"\xFF\u0301", "?"},
      // Control characters go.
      {"a\tb\x1b[0mc\n", "ab[0mc"},
      {std::string("x\0y", 3), "xy"},
      {"del\x7F", "del"},
      {"c1\xC2\x85", "c1"},  // U+0085
      // Each broken sequence is one '?'.
      {"\xFF", "?"},
      {"end\xC3", "end?"},
      {"\xC3(", "?("},
      {"\xC0\xAF", "??"},       // overlong '/'
      {"\xE0\x80\xAF", "???"},  // overlong '/' in three bytes
      {"\xED\xA0\x80", "???"},  // a surrogate
      {"\xE2\x82", "?"},        // "€" cut off
      {"\xE2\x82x", "?x"},
      {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
      {"\xF0\x9F\x98", "?"},         // an emoji cut off
      {"\x80\xBF", "??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
  }
}

// Each row of the typography table, typed as people and playout send it.
TEST(Utf8ToCp437, TypographyBecomesItsPlainForm) {
  const Case cases[] = {
      {"\u00A0", " "}, {"\u2000", " "}, {"\u2001", " "}, {"\u2002", " "}, {"\u2003", " "},
      {"\u2004", " "}, {"\u2005", " "}, {"\u2006", " "}, {"\u2007", " "}, {"\u2008", " "},
      {"\u2009", " "}, {"\u200A", " "}, {"\u202F", " "}, {"\u205F", " "}, {"\u3000", " "},
      {"‐", "-"},      {"‑", "-"},      {"‒", "-"},      {"–", "-"},      {"—", "-"},
      {"―", "-"},      {"⁃", "-"},      {"−", "-"},      {"﹘", "-"},     {"﹣", "-"},
      {"－", "-"},     {"´", "'"},      {"ʹ", "'"},      {"ʻ", "'"},      {"ʼ", "'"},
      {"‘", "'"},      {"’", "'"},      {"‚", "'"},      {"‛", "'"},      {"′", "'"},
      {"‵", "'"},      {"＇", "'"},     {"ʺ", "\""},     {"“", "\""},     {"”", "\""},
      {"„", "\""},     {"‟", "\""},     {"″", "\""},     {"‶", "\""},     {"＂", "\""},
      {"‹", "<"},      {"›", ">"},      {"․", "."},      {"‥", ".."},     {"…", "..."},
      {"•", "-"},      {"×", "x"},      {"⁄", "/"},      {"∕", "/"},      {"©", "(C)"},
      {"®", "(R)"},    {"™", "TM"},     {"ﬀ", "ff"},     {"ﬁ", "fi"},     {"ﬂ", "fl"},
      {"ﬃ", "ffi"},    {"ﬄ", "ffl"},
  };
  std::set<char32_t> tested;
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
    tested.insert(DecodeUtf8(c.utf8).code);
  }
  // A row added to the table without a case here fails.
  std::set<char32_t> table;
  for (const TypographicForm& form : TypographicForms()) table.insert(form.code);
  EXPECT_EQ(tested, table);

  EXPECT_EQ(Utf8ToCp437("“Quoted” – Artist … it’s 10\u202F: 30 —"),
            "\"Quoted\" - Artist ... it's 10 : 30 -");
  // The plain forms never make an accent compose with what came before them.
  EXPECT_EQ(Utf8ToCp437("…\u0301"), "...");
}

TEST(Utf8ToCp437, InvisibleFormatCharactersAreDropped) {
  const Case cases[] = {
      {"soft\u00ADhyphen", "softhyphen"},
      {"zero\u200Bwidth\u200C\u200Djoiners", "zerowidthjoiners"},
      {"\u200Eleft\u200F\u202Aembed\u202E\u2066isolate\u2069", "leftembedisolate"},
      {"word\u2060joiner", "wordjoiner"},
      {"\uFEFFbyte order mark", "byte order mark"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
  }
}

// What has neither a glyph nor a plain form stays visibly missing: a letter
// without its accent or from another alphabet would change the word, a sign
// (currency, music note) has no plain form.
TEST(Utf8ToCp437, LettersAndSignsWithoutAGlyphStayQuestionMarks) {
  const Case cases[] = {
      {"Łódź",
       "?\xA2"
       "d?"},
      {"Дом", "???"},
      {"日本", "??"},
      {"€5 ₹5", "?5 ?5"},
      {"♪ on air", "? on air"},
      {"→ next", "? next"},
      {"½ ¼", "\xAB \xAC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
  }
}

TEST(Utf8ToCp437, EveryTextByteButTheNoBreakSpaceComesBackFromItsGlyph) {
  for (int byte = 32; byte <= 254; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(one)), one) << byte;
  }
  // Byte 255's glyph is the no-break space, which a command sends as a space.
  EXPECT_EQ(Cp437ToUtf8("\xFF"), "\u00A0");
  EXPECT_EQ(Utf8ToCp437("\u00A0"), " ");
  EXPECT_EQ(Cp437ToUtf8("\x81\xC9 A"), "ü╔ A");
  EXPECT_EQ(Cp437ToUtf8(std::string(1, '\0')), " ");
}

}  // namespace
}  // namespace zefr
