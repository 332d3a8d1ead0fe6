/*
 * Paints the main view as code page 437 text at fixed places, with rows and columns counted from
 * 1. DrawMainScreen works from the frame through labels and values to the CT note and the help
 * line. Every value must fill its full width, because that alone wipes what an earlier page left
 * there. ShowNotice paints its own row separately.
 */
#include "main_screen.h"

#include <array>
#include <string_view>

#include "prompt_line.h"
#include "tables.h"

namespace zefr {
namespace {

constexpr char kTopLeft = '\xC9';      // CP437 201
constexpr char kTopRight = '\xBB';     // CP437 187
constexpr char kBottomLeft = '\xC8';   // CP437 200
constexpr char kBottomRight = '\xBC';  // CP437 188
constexpr char kHorizontal = '\xCD';   // CP437 205
constexpr char kVertical = '\xBA';     // CP437 186

constexpr int kLabelColor = 7, kValueForeground = 15, kValueBackground = 1, kPageDigitColor = 14;
constexpr int kNoteColor = 14, kNoticeForeground = 15, kNoticeBackground = 4;
constexpr std::size_t kCtNoteWidth = 66;  // columns 8 to 73, inside the frame
constexpr std::string_view kMainHelp = "Esc - Save & Quit   Ctrl+Enter - Save & Upload";

struct Label {
  int row;
  int column;
  std::string_view text;
};
constexpr std::array<Label, 5> kLabels = {{
    {5, 8, "F1 - PI   F2 - DI   F3 - M/S   F4 - PTY   F5 - TP   F6 - TA"},
    {9, 8, "F7 - PS @TA0   F8 - PS @TA1               F11 - CT"},
    {13, 8, "F9 - RT"},
    {17, 8, "F10 - AF"},
    {17, 60, "PU/PD - Page"},
}};

void At(Screen& screen, int row, int column, std::string_view text) {
  screen.MoveCursor(row, column);
  screen.Write(text);
}

void DrawFrame(Screen& screen, int color) {
  screen.SetColor(color, 0);
  // Runs of 9 and 48 around the 13-character title make 70, as on the bottom edge, so both right
  // corners fall in column 75. A title of another length needs another run.
  At(screen, 2, 4,
     kTopLeft + std::string(9, kHorizontal) + " ZEFR 1.0 EU " + std::string(48, kHorizontal) +
         kTopRight);
  for (int row = 3; row <= 22; ++row) {
    At(screen, row, 4, std::string(1, kVertical));
    At(screen, row, 75, std::string(1, kVertical));
  }
  At(screen, 23, 4, kBottomLeft + std::string(70, kHorizontal) + kBottomRight);
}

}  // namespace

std::string AfSlotText(unsigned char code) {
  if (code == 0) return std::string(5, ' ');
  // Counting in whole tenths avoids rounding: code 204 gives 1079, shown as "107.9". Even code 255
  // gives only "113.0", so the padding below never goes negative.
  const int tenths = 875 + code;
  std::string text = std::to_string(tenths / 10) + '.' + static_cast<char>('0' + tenths % 10);
  return std::string(5 - text.size(), ' ') + text;
}

std::string_view PtyNameText(unsigned char key) {
  const PtyEntry* entry = FindPty(key);
  return entry != nullptr ? entry->name : "unknown ";
}

void DrawMainScreen(Screen& screen, const PageSet& pages) {
  const StationPage& page = pages.Current();
  DrawFrame(screen, FrameColor(pages.current));

  screen.SetColor(kLabelColor, 0);
  for (const Label& label : kLabels) At(screen, label.row, label.column, label.text);

  screen.SetColor(kValueForeground, kValueBackground);
  At(screen, 6, 8, page.PI.view());
  At(screen, 6, 18, page.DI.view());
  At(screen, 6, 28, page.MS.view());
  At(screen, 6, 39, PtyNameText(page.PTY[0]));
  At(screen, 6, 50, page.TP.view());
  At(screen, 6, 60, page.TA.view());
  At(screen, 10, 8, page.PS0.view());
  At(screen, 10, 23, page.PS1.view());
  At(screen, 10, 50, page.CT.view());
  At(screen, 14, 8, page.RT.view());
  // Five-character slots stand six columns apart, from column 8 for slot 1 to column 44 for slot
  // 7.
  for (int slot = 1; slot <= 7; ++slot) At(screen, 18, 6 * slot + 2, AfSlotText(page.AF[slot - 1]));

  screen.SetColor(kPageDigitColor, kValueBackground);
  // One digit only, so the page number must stay below 10.
  At(screen, 18, 60, std::string(1, static_cast<char>('0' + pages.current)));

  // Browsing to a page with CT on must not come as a surprise at the next minute.
  const std::string_view note = page.CT == "1" ? kCtNote : "";
  screen.SetColor(note.empty() ? 7 : kNoteColor, 0);
  // The padding wipes an earlier note when there is none now. A note longer than kCtNoteWidth
  // would make the unsigned subtraction wrap around.
  At(screen, kCtNoteRow, 8, std::string(note) + std::string(kCtNoteWidth - note.size(), ' '));

  ShowPromptLine(screen, kMainHelp);
}

void ShowNotice(Screen& screen, std::string_view text) {
  // An empty text takes the coloured bar away by blanking the whole row in the plain colours.
  if (text.empty()) {
    screen.SetColor(7, 0);
    At(screen, kNoticeRow, 1, std::string(kScreenColumns, ' '));
    return;
  }
  // Cut two short of the row, so that a blank fits before the text and at least one after it.
  const std::string shown(text.substr(0, kScreenColumns - 2));
  screen.SetColor(kNoticeForeground, kNoticeBackground);
  At(screen, kNoticeRow, 1, ' ' + shown + std::string(kScreenColumns - 1 - shown.size(), ' '));
}

}  // namespace zefr
