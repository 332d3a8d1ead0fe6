/*
 * Checks the text form of the station pages: ExportPages writes a page set as text, and
 * ImportPages reads it back into an existing set or returns an error with a line number. EveryByte
 * supplies a set full of awkward values and DefaultPages a plain one; tests use one as the target
 * when importing the other, so leftovers and unwanted changes show. DefaultsWithLine alters an
 * export in one line to provoke errors.
 */
#include "control/pages_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "default_pages.h"
#include "pages/store.h"

namespace zefr {

// Stands in zefr and not in the unnamed namespace below, because GoogleTest finds PrintTo by
// argument-dependent lookup in the namespace of PagesTextError.
void PrintTo(const PagesTextError& error, std::ostream* out) {
  *out << "line " << error.line << ": " << error.reason;
}

namespace {

// Both ends are included. The counter is an int because an unsigned char could never pass 255 and
// the loop would not end.
std::string Bytes(int from, int to) {
  std::string bytes;
  for (int b = from; b <= to; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// Every CP437 byte 32 to 255 in a text field, every PTY, AF slots with gaps,
// leading and inner spaces, a quote inside a text, page 7 current.
PageSet EveryByte() {
  PageSet pages = DefaultPages();
  pages.Page(1).RT.Assign(Bytes(32, 95));
  pages.Page(2).RT.Assign(Bytes(96, 159));
  pages.Page(3).RT.Assign(Bytes(160, 223));
  pages.Page(4).RT.Assign(Bytes(224, 255) + "  \"quoted\" end\xFF");
  pages.Page(5).PS0.Assign("  \"x\xDB\xFF");
  pages.Page(5).PS1.Assign(Bytes(248, 255));
  pages.Page(6).RT.Assign(std::string(64, '\xFF'));
  // Slots hold 0 for empty, else n for 87.5 + n/10 MHz: 1 is 87.6 and 204 is 107.9. Gaps matter
  // because slot positions must survive the round trip.
  const std::array<std::array<unsigned char, 7>, 4> afs = {{{5, 0, 7, 9, 0, 0, 0},
                                                            {1, 204, 0, 0, 0, 0, 0},
                                                            {0, 0, 0, 0, 0, 0, 100},
                                                            {1, 2, 3, 4, 5, 6, 7}}};
  for (int p = 1; p <= kPageCount; ++p) {
    StationPage& page = pages.Page(p);
    // The PI differs on each page (0A91 to 0A99), so a section read into the wrong page is
    // noticed.
    page.PI.Assign(std::string("0A9") + static_cast<char>('0' + p));
    page.DI.Assign(p % 2 ? "Stereo" : "Mono  ");
    page.MS.Assign(p % 3 ? "Speech" : "Music ");
    page.PTY.Assign(std::string(1, static_cast<char>('A' + 2 * p - 2)));
    page.TP.Assign(p % 2 ? "0" : "1");
    page.TA.Assign(p % 4 ? "1" : "0");
    page.CT.Assign(p % 3 ? "1" : "0");
    page.AF = afs[p % afs.size()];
  }
  pages.Page(9).PTY.Assign("Q");
  pages.current = 7;
  return pages;
}

void ExpectSame(const PageSet& got, const PageSet& expected) {
  EXPECT_EQ(got.current, expected.current);
  for (int p = 1; p <= kPageCount; ++p) EXPECT_EQ(got.Page(p), expected.Page(p)) << "page " << p;
  // The page comparisons name the page that differs; the bytes also cover what goes into the store
  // file.
  EXPECT_EQ(StoreFileBytes(got), StoreFileBytes(expected));
}

TEST(PagesText, ExportThenImportGivesBackThePagesAndTheStoreFile) {
  for (const PageSet& original : {DefaultPages(), EveryByte()}) {
    // The target starts as the other set, so a field that the import leaves out keeps a wrong
    // value and is found. EveryByte has current 7, the defaults 1.
    PageSet imported = original.current == 1 ? EveryByte() : DefaultPages();
    const std::optional<PagesTextError> error = ImportPages(ExportPages(original), imported);
    ASSERT_FALSE(error) << error->line << ": " << error->reason;
    ExpectSame(imported, original);
  }
}

TEST(PagesText, DefaultPagesReadAsText) {
  const std::string text = ExportPages(DefaultPages());
  // The exact layout counts: a line per field in fixed order, a blank line between pages, and a
  // blank after AF = even with no frequency. The line numbers in the table of faulty texts rest on
  // it.
  EXPECT_TRUE(
      text.starts_with("# zefr station pages: texts in quotes, AF in MHz (- an empty slot)\n"
                       "current = 1\n"
                       "\n"
                       "[page 1]\n"
                       "PI = FFFF\n"
                       "DI = Mono\n"
                       "MS = Music\n"
                       "PTY = none\n"
                       "TP = 1\n"
                       "TA = 0\n"
                       "PS0 = \"FM RADIO\"\n"
                       "PS1 = \"Traffic\"\n"
                       "RT = \"ZEFR 1.0 EU - nine RDS station pages, one key to air\"\n"
                       "AF = \n"
                       "CT = 0\n"
                       "\n"
                       "[page 2]\n"
                       "PI = FFFF\n"
                       "DI = Mono\n"
                       "MS = Music\n"
                       "PTY = none\n"
                       "TP = 1\n"
                       "TA = 0\n"
                       "PS0 = \"\"\n"
                       "PS1 = \"\"\n"
                       "RT = \"\"\n"
                       "AF = \n"
                       "CT = 0\n"))
      << text;
  EXPECT_TRUE(
      text.ends_with("[page 9]\nPI = FFFF\nDI = Mono\nMS = Music\nPTY = none\nTP = 1\n"
                     "TA = 0\nPS0 = \"\"\nPS1 = \"\"\nRT = \"\"\nAF = \nCT = 0\n"));
}

TEST(PagesText, TextsGlyphsAndFrequenciesAsAPersonReadsThem) {
  PageSet pages = DefaultPages();
  // The literal is split because e is a hex digit and would otherwise be read as part of \xE1.
  pages.Page(1).RT.Assign(
      "Gr\x81\xE1"
      "e \xC9\xCD\xBB");
  // An empty slot between two used ones is written as -, while the four empty ones at the end are
  // left out.
  pages.Page(1).AF = {1, 0, 204, 0, 0, 0, 0};
  pages.Page(1).PTY.Assign("M");
  const std::string text = ExportPages(pages);
  EXPECT_NE(text.find("\nRT = \"Grüße ╔═╗\"\n"), std::string::npos);
  EXPECT_NE(text.find("\nAF = 87.6 - 107.9\n"), std::string::npos);
  EXPECT_NE(text.find("\nPTY = M.O.R. M\n"), std::string::npos);
}

// The line ends are dropped. The text must end with one, as an export does, since the search for
// the next start relies on it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The default export with line `line` (from 1) replaced, or removed when
// `replacement` is null.
std::string DefaultsWithLine(int line, const char* replacement) {
  std::vector<std::string> lines = Lines(ExportPages(DefaultPages()));
  if (replacement) {
    lines.at(line - 1) = replacement;
  } else {
    lines.erase(lines.begin() + (line - 1));
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

struct BadCase {
  int line;  // replaced in the default export
  const char* replacement;
  // Its line may differ from the one replaced, and is 0 when no line can be named.
  PagesTextError error;
};

// In the default export, page p's header is line 4 + 13 (p - 1) and its
// fields PI to CT follow it.
TEST(PagesText, AFaultyTextNamesTheLineAndChangesNothing) {
  const BadCase cases[] = {
      {5, "PI = 12G4", {5, "PI is four hexadecimal digits"}},
      {5, "PI = FFF", {5, "PI is four hexadecimal digits"}},
      {6, "DI = Quad", {6, "DI is Mono or Stereo"}},
      {7, "MS = talk", {7, "MS is Music or Speech"}},
      {8, "PTY = Jazz", {8, "PTY is a programme type name such as Pop M, or 0 to 15 or 31"}},
      {8, "PTY = 16", {8, "PTY is a programme type name such as Pop M, or 0 to 15 or 31"}},
      {9, "TP = 2", {9, "TP is 0 or 1"}},
      {10, "TA =", {10, "TA is 0 or 1"}},
      {11, "PS0 = FM RADIO", {11, "PS0 is a text in double quotes"}},
      {11, "PS0 = \"", {11, "PS0 is a text in double quotes"}},
      {11, "PS0 = \"FM RADIO1\"", {11, "PS0 is longer than 8 characters"}},
      {13, "RT = \"5 €\"", {13, "RT: \"€\" is not a character of code page 437"}},
      {13, "RT = \"☺\"", {13, "RT: \"☺\" is not a character of code page 437"}},
      {13, "RT = \"tab\there\"", {13, "RT: \"\t\" is not a character of code page 437"}},
      {13, "RT = \"\xC3(\"", {13, "RT holds bytes that are not UTF-8"}},
      {14, "AF = 87.5", {14, "AF \"87.5\" is not a frequency from 87.6 to 107.9 (MHz) or -"}},
      {14, "AF = 108.0", {14, "AF \"108.0\" is not a frequency from 87.6 to 107.9 (MHz) or -"}},
      {14, "AF = 88,1", {14, "AF \"88,1\" is not a frequency from 87.6 to 107.9 (MHz) or -"}},
      {14, "AF = 88.15", {14, "AF \"88.15\" is not a frequency from 87.6 to 107.9 (MHz) or -"}},
      {14, "AF = 88.1 88.2 88.3 88.4 88.5 88.6 88.7 -", {14, "AF has at most 7 slots"}},
      {15, "CT = yes", {15, "CT is 0 or 1"}},
      {2, "current = 0", {2, "current is a page number from 1 to 9"}},
      {2, "page = 1", {2, "before [page 1] only \"current = 1\" to \"9\" stands"}},
      {3, "current = 2", {3, "current comes twice"}},
      {4, "[page 10]", {4, "a section is [page 1] to [page 9]"}},
      {17, "[page 1]", {17, "[page 1] comes twice"}},
      {18, "PIX = 1234", {18, "no field \"PIX\" (PI, DI, MS, PTY, TP, TA, PS0, PS1, RT, AF, CT)"}},
      {18, "DI = Mono", {19, "DI comes twice in [page 2]"}},
      {18, "just words", {18, "not a \"field = value\" line"}},
      {18, nullptr, {17, "[page 2] has no PI line"}},
      {2, nullptr, {0, "no \"current = \" line"}},
      {108, "[page 1]", {108, "[page 1] comes twice"}},
      {108, "# [page 9]", {109, "PI comes twice in [page 8]"}},
  };
  for (const BadCase& c : cases) {
    const std::string text = DefaultsWithLine(c.line, c.replacement);
    // The target differs from the text in many fields, so an import that stored pages before it
    // met the fault would show in the comparison.
    PageSet pages = EveryByte();
    const std::optional<PagesTextError> error = ImportPages(text, pages);
    const std::string shown = c.replacement ? c.replacement : "(removed)";
    ASSERT_TRUE(error) << shown;
    EXPECT_EQ(*error, c.error) << shown << " -> " << error->line << ": " << error->reason;
    ExpectSame(pages, EveryByte());
  }
}

TEST(PagesText, AMissingPageIsNamed) {
  std::string text = ExportPages(DefaultPages());
  // The cut falls on the line end of the blank line before the header, so page 8 stays complete.
  text.resize(text.find("\n[page 9]"));
  PageSet pages = EveryByte();
  EXPECT_EQ(ImportPages(text, pages), (PagesTextError{0, "no [page 9] section"}));
  ExpectSame(pages, EveryByte());
  EXPECT_EQ(ImportPages("", pages), (PagesTextError{0, "no \"current = \" line"}));
}

TEST(PagesText, EditedTextsAreTakenAsAPersonWritesThem) {
  // CR LF line ends, a byte order mark, comments, fields in another order,
  // lower-case digits, whole megahertz, short texts.
  std::string text = "\xEF\xBB\xBF# edited by hand\r\ncurrent=3\r\n";
  for (int p = 1; p <= kPageCount; ++p) {
    text += "[page " + std::to_string(p) + "]\r\n";
    text += "  CT = 1\r\n  RT = \"Now: Grüße\"\r\nPS1=\"TA\"\r\nPS0 = \"RADIO\"   \r\n";
    text += "\tTA = 1\r\nTP = 0\r\nPTY = pop m\r\nMS = speech\r\nDI = STEREO\r\n";
    // 88 becomes the slot value (88.0 - 87.5) * 10 = 5, the - an empty slot, and 107.9 gives 204,
    // as expected for page 9 below.
    text += "AF = 88 - 107.9\r\n# the code\r\nPI = 1a2f\r\n\r\n";
  }
  PageSet pages = DefaultPages();
  const std::optional<PagesTextError> error = ImportPages(text, pages);
  ASSERT_FALSE(error) << error->line << ": " << error->reason;
  EXPECT_EQ(pages.current, 3);
  // Page 9 stands for the rest, since the loop gives each page the same fields. Case is brought to
  // the stored form: 1a2f to 1A2F, STEREO to Stereo, and pop m to the letter K.
  EXPECT_EQ(pages.Page(9), PageOf({.PI = "1A2F",
                                   .DI = "Stereo",
                                   .MS = "Speech",
                                   .PTY = "K",
                                   .TP = "0",
                                   .TA = "1",
                                   .PS0 = "RADIO",
                                   .PS1 = "TA",
                                   .RT = "Now: Gr\x81\xE1"
                                         "e",
                                   .AF = {5, 0, 204, 0, 0, 0, 0},
                                   .CT = "1"}));
}

}  // namespace
}  // namespace zefr
