/*
 * Paints the whole view from the page set on every call, with no record of what the screen showed
 * before. Since nothing is cleared first, each value goes through InField, whose padding wipes out
 * a longer earlier text. Colours are screen state: a SetColors call holds for all writes up to the
 * next one, so the order of the groups matters. Notices use row 24, below the frame, which
 * DrawMainScreen does not touch, so one stays until ShowNotice is called again.
 */
#include "views/main_screen.h"

#include <algorithm>
#include <string_view>

#include "pages/tables.h"
#include "views/layout.h"
#include "views/prompt_line.h"

namespace zefr {
namespace {

constexpr char kTopLeft = '\xC9';      // CP437 201
constexpr char kTopRight = '\xBB';     // CP437 187
constexpr char kBottomLeft = '\xC8';   // CP437 200
constexpr char kBottomRight = '\xBC';  // CP437 188
constexpr char kHorizontal = '\xCD';   // CP437 205
constexpr char kVertical = '\xBA';     // CP437 186

constexpr std::string_view kMainHelp = "Esc - Save & Quit   Ctrl+Enter - Save & Upload";

void At(Screen& screen, Place place, std::string_view text) {
  screen.MoveCursor(place.row, place.column);
  screen.Write(text);
}

// A field's text, cut or filled with spaces to the field's width.
void InField(Screen& screen, FieldPlace field, std::string_view text) {
  std::string shown(text.substr(0, field.width));
  shown.resize(field.width, ' ');
  At(screen, field.at(), shown);
}

void DrawFrame(Screen& screen, int color) {
  // 75 - 4 - 1 = 70 columns lie between the corners; the top line fills them with 9 lines, the
  // 13-character title and 48 more lines.
  constexpr int kInside = kFrameRight - kFrameLeft - 1;
  screen.SetColor(color, 0);
  At(screen, {kFrameTop, kFrameLeft},
     kTopLeft + std::string(kFrameTitleOffset, kHorizontal) + std::string(kFrameTitle) +
         std::string(kInside - kFrameTitleOffset - kFrameTitle.size(), kHorizontal) + kTopRight);
  for (int row = kFrameTop + 1; row < kFrameBottom; ++row) {
    At(screen, {row, kFrameLeft}, std::string(1, kVertical));
    At(screen, {row, kFrameRight}, std::string(1, kVertical));
  }
  At(screen, {kFrameBottom, kFrameLeft},
     kBottomLeft + std::string(kInside, kHorizontal) + kBottomRight);
}

}  // namespace

std::string AfSlotText(unsigned char code) {
  if (code == 0) return std::string(kAfSlotWidth, ' ');
  // Counted in tenths of a MHz to stay in integers: code 204 gives 1079, shown as "107.9". Even
  // code 255 gives "113.0", so the text never exceeds five characters and the padding below cannot
  // go negative.
  const int tenths = 875 + code;
  std::string text = std::to_string(tenths / 10) + '.' + static_cast<char>('0' + tenths % 10);
  return std::string(kAfSlotWidth - text.size(), ' ') + text;
}

std::string_view PtyNameText(unsigned char key) {
  const PtyEntry* entry = FindPty(key);
  return entry != nullptr ? entry->name : "unknown ";
}

void DrawMainScreen(Screen& screen, const PageSet& pages, int on_air_page) {
  const StationPage& page = pages.Current();
  DrawFrame(screen, FrameColor(pages.current));

  SetColors(screen, kPlainColors);
  for (const Label& label : kLabels) At(screen, label.at, label.text);

  SetColors(screen, kValueColors);
  InField(screen, kPiField, page.PI.view());
  InField(screen, kDiField, page.DI.view());
  InField(screen, kMsField, page.MS.view());
  InField(screen, kPtyField, PtyNameText(page.PTY[0]));
  InField(screen, kTpField, page.TP.view());
  InField(screen, kTaField, page.TA.view());
  InField(screen, kPs0Field, page.PS0.view());
  InField(screen, kPs1Field, page.PS1.view());
  InField(screen, kCtField, page.CT.view());
  InField(screen, kRtField, page.RT.view());
  for (int slot = 1; slot <= kAfSlots; ++slot) {
    InField(screen, AfSlotField(slot), AfSlotText(page.AF[slot - 1]));
  }

  SetColors(screen, kPageDigitColors);
  // One character is enough only while the current page is 1 to 9.
  At(screen, kPageDigit, std::string(1, static_cast<char>('0' + pages.current)));
  // The range test turns 0 or any other number that is not a page into "no mark", and keeps the
  // digit built below a single one.
  const bool elsewhere =
      on_air_page >= 1 && on_air_page <= kPageCount && on_air_page != pages.current;
  SetColors(screen, elsewhere ? kOnAirMarkColors : kPlainColors);
  const std::string mark =
      elsewhere ? std::string(kOnAirMark) + static_cast<char>('0' + on_air_page) : "";
  InField(screen, kOnAirMarkField, mark);

  // Browsing to a page with CT on must not come as a surprise at the next
  // minute; a page that is not on air has no clock-time cycle.
  const std::string_view note = page.CT == "1" && !elsewhere ? kCtNote : "";
  // An empty note is written in the plain colours, so its blanks erase an earlier note.
  SetColors(screen, note.empty() ? kPlainColors : kCtNoteColors);
  InField(screen, kCtNoteField, note);

  ShowPromptLine(screen, kMainHelp);
}

std::string FittedLine(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  constexpr std::string_view kGap = "...";
  // The start says what failed ("Upload failed", "Not uploaded: cannot
  // write vornik.dat"), the end why.
  const std::size_t head = std::min<std::size_t>(width / 3, 24);
  // The sizes are unsigned, so the subtraction below would wrap for widths under 4: width 3 has a
  // head of 1 and no room for the gap. Such a line is just the last characters of the text.
  if (width < head + kGap.size()) return std::string(text.substr(text.size() - width));
  const std::size_t tail = width - head - kGap.size();
  return std::string(text.substr(0, head)) + std::string(kGap) +
         std::string(text.substr(text.size() - tail));
}

void ShowNotice(Screen& screen, std::string_view text, bool failed) {
  // Blanked in the plain colours; going on would leave an empty red or green bar.
  if (text.empty()) {
    SetColors(screen, kPlainColors);
    InField(screen, kNoticeField, "");
    return;
  }
  SetColors(screen, failed ? kNoticeColors : kSuccessColors);
  // One blank before the text, and at least one after it.
  InField(screen, kNoticeField, ' ' + FittedLine(text, kNoticeField.width - 2));
}

}  // namespace zefr
