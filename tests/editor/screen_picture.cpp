/*
 * Compares a whole screen, in memory or in a pseudo-terminal, with blocks of text written in a
 * test. The CellsOf overloads turn either kind of screen into one function from row and column to
 * a glyph and two colours, so the comparing code exists once. ComparePicture checks glyphs row by
 * row, and CompareColors turns colours into legend letters and checks them cell by cell. Both
 * check the block's shape first, then collect all differences into one failure message that also
 * prints what the screen shows.
 */
#include "screen_picture.h"

#include <functional>

#include "common/cp437.h"

namespace zefr {
namespace {

struct PictureCell {
  std::string glyph;  // UTF-8
  int foreground;
  int background;
};
using CellAt = std::function<PictureCell(int row, int column)>;

// Encodes one character in one to three bytes, so `ch` must be below 0x10000. For example U+2554,
// the corner "╔", becomes E2 95 94.
std::string Utf8(char32_t ch) {
  std::string text;
  if (ch < 0x80) {
    text += static_cast<char>(ch);
  } else if (ch < 0x800) {
    text += static_cast<char>(0xC0 | (ch >> 6));
    text += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (ch >> 12));
    text += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return text;
}

// The returned function holds a reference to the screen, so it must not outlive it. The screen
// stores code page 437 bytes, which become UTF-8 here to match the glyphs in the test source.
CellAt CellsOf(const MemoryScreen& screen) {
  return [&screen](int row, int column) {
    const ScreenCell& cell = screen.At(row, column);
    return PictureCell{Utf8(station::Cp437ToUnicode(cell.ch)), cell.foreground, cell.background};
  };
}

// The emulator's text is UTF-8 already; only the colours need converting, from palette order to PC
// order, so that one legend serves both screens. This function too refers to its source.
CellAt CellsOf(const PtyTerminal& terminal) {
  return [&terminal](int row, int column) {
    const TerminalCell cell = terminal.Cell(row, column);
    return PictureCell{cell.text, cell.PcForeground(), cell.PcBackground()};
  };
}

// The rows of a block as written in a test: the line feed after the opening
// quote and the one before the closing quote are not rows.
std::vector<std::string> Rows(std::string_view block) {
  // One line feed at most goes from each end, so blank rows at the top or bottom of a picture
  // still count.
  if (block.starts_with('\n')) block.remove_prefix(1);
  if (block.ends_with('\n')) block.remove_suffix(1);
  std::vector<std::string> rows;
  // The last row has no line feed after it: `end` is then npos, and substr takes what is left. An
  // empty block gives one empty row.
  for (std::size_t start = 0;;) {
    const std::size_t end = block.find('\n', start);
    rows.emplace_back(block.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return rows;
}

// The glyphs of a UTF-8 line, filled up with blanks to a whole row.
std::vector<std::string> Glyphs(std::string_view line) {
  std::vector<std::string> glyphs;
  for (std::size_t i = 0; i < line.size();) {
    const unsigned char lead = static_cast<unsigned char>(line[i]);
    // The lead byte tells how long the character is, so a glyph of several bytes still fills one
    // column. The line must be valid UTF-8.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    glyphs.emplace_back(line.substr(i, length));
    i += length;
  }
  // Only fills up and never cuts, so the caller can still see that a line is too wide.
  if (glyphs.size() < static_cast<std::size_t>(kScreenColumns)) glyphs.resize(kScreenColumns, " ");
  return glyphs;
}

std::string Picture(const CellAt& cell) {
  std::string picture;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) picture += cell(row, column).glyph;
    picture += '\n';
  }
  return picture;
}

::testing::AssertionResult ComparePicture(const CellAt& cell, std::string_view expected) {
  const std::vector<std::string> rows = Rows(expected);
  // This has to come before the loop, which indexes `rows` by screen row.
  if (rows.size() != static_cast<std::size_t>(kScreenRows)) {
    return ::testing::AssertionFailure() << "the expected picture has " << rows.size()
                                         << " rows, not " << kScreenRows << "; the screen:\n"
                                         << Picture(cell);
  }
  std::string differences;
  for (int row = 1; row <= kScreenRows; ++row) {
    const std::vector<std::string> want = Glyphs(rows[row - 1]);
    if (want.size() > static_cast<std::size_t>(kScreenColumns)) {
      return ::testing::AssertionFailure() << "row " << row << " of the expected picture is wider "
                                           << "than " << kScreenColumns << " columns";
    }
    std::string shown, wanted;
    for (int column = 1; column <= kScreenColumns; ++column) {
      shown += cell(row, column).glyph;
      wanted += want[column - 1];
    }
    if (shown != wanted) {
      differences += "row " + std::to_string(row) + "\n  expected |" + wanted + "|\n  shown    |" +
                     shown + "|\n";
    }
  }
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << "the screen:\n" << Picture(cell);
}

// The first matching legend entry wins; colours that match none give '?'.
char LetterOf(const PictureCell& cell, const ColorLegend& legend) {
  for (const ColorLetter& entry : legend) {
    if (entry.foreground == cell.foreground && entry.background == cell.background) {
      return entry.letter;
    }
  }
  return '?';
}

::testing::AssertionResult CompareColors(const CellAt& cell, std::string_view expected,
                                         const ColorLegend& legend) {
  // Built before any check so that each failure message below can show it, ready to be copied into
  // a test.
  std::string shown_block;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      shown_block += LetterOf(cell(row, column), legend);
    }
    shown_block += '\n';
  }
  const std::vector<std::string> rows = Rows(expected);
  if (rows.size() != static_cast<std::size_t>(kScreenRows)) {
    return ::testing::AssertionFailure() << "the expected colours have " << rows.size()
                                         << " rows, not " << kScreenRows << "; the colours ('?': "
                                         << "not in the legend):\n"
                                         << shown_block;
  }
  std::string differences;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string want = rows[row - 1];
    if (want.size() > static_cast<std::size_t>(kScreenColumns)) {
      return ::testing::AssertionFailure() << "row " << row << " of the expected colours is wider "
                                           << "than " << kScreenColumns << " columns";
    }
    // The added blanks are unchecked cells, which is why a line may end early.
    want.resize(kScreenColumns, ' ');
    // Each row takes 81 characters in the block, 80 letters and a line feed, so row 3 starts at
    // offset 162.
    const std::string_view shown =
        std::string_view(shown_block).substr((row - 1) * (kScreenColumns + 1), kScreenColumns);
    for (int column = 1; column <= kScreenColumns; ++column) {
      const char letter = want[column - 1];
      if (letter == ' ' || letter == shown[column - 1]) continue;
      // Read again for its colour numbers, since '?' alone would not tell which colours the cell
      // has.
      const PictureCell found = cell(row, column);
      differences += "row " + std::to_string(row) + ", column " + std::to_string(column) +
                     ": expected '" + letter + "', shown '" + shown[column - 1] + "' (" +
                     std::to_string(found.foreground) + " on " + std::to_string(found.background) +
                     ")\n";
    }
  }
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << "the colours ('?': not in the legend):\n"
                                       << shown_block;
}

}  // namespace

std::string PictureOf(const MemoryScreen& screen) { return Picture(CellsOf(screen)); }
std::string PictureOf(const PtyTerminal& terminal) { return Picture(CellsOf(terminal)); }

::testing::AssertionResult ShowsPicture(const MemoryScreen& screen, std::string_view picture) {
  return ComparePicture(CellsOf(screen), picture);
}
::testing::AssertionResult ShowsPicture(const PtyTerminal& terminal, std::string_view picture) {
  return ComparePicture(CellsOf(terminal), picture);
}

::testing::AssertionResult ShowsColors(const MemoryScreen& screen, std::string_view colors,
                                       const ColorLegend& legend) {
  return CompareColors(CellsOf(screen), colors, legend);
}
::testing::AssertionResult ShowsColors(const PtyTerminal& terminal, std::string_view colors,
                                       const ColorLegend& legend) {
  return CompareColors(CellsOf(terminal), colors, legend);
}

}  // namespace zefr
