// Where everything stands on the editor's 80 x 25 screen, and in which
// colours: the frame, the labels, each field's place and width, the prompt
// line, the clock and the rows below and inside the frame that carry notes.
#pragma once

#include <array>
#include <string_view>

#include "screen/screen.h"

namespace zefr {

// Rows and columns from 1, as Screen::MoveCursor takes them.
struct Place {
  int row;
  int column;
};

struct FieldPlace {
  int row;
  int column;
  int width;

  constexpr Place at() const { return {row, column}; }
};

// A foreground and background pair of PC text colours.
struct Colors {
  int foreground;
  int background;
};

inline void SetColors(Screen& screen, Colors colors) {
  screen.SetColor(colors.foreground, colors.background);
}

inline constexpr Colors kPlainColors{7, 0};       // light grey on black: labels, clock, blanks
inline constexpr Colors kValueColors{15, 1};      // white on blue: the stored values
inline constexpr Colors kEditColors{15, 6};       // white on brown: the field being edited
inline constexpr Colors kPageDigitColors{14, 1};  // yellow on blue
inline constexpr Colors kPromptColors{0, 7};      // black on light grey
inline constexpr Colors kNoticeColors{15, 4};     // white on red: what failed
inline constexpr Colors kSuccessColors{0, 2};     // black on green: a background upload on air
inline constexpr Colors kCtNoteColors{14, 0};     // yellow on black

// Colour of the frame on `page`: green on page 1, cyan on page 2, ... light
// green on page 9.
constexpr int FrameColor(int page) { return page + 1; }

// The double-line frame: rows 2 to 23, columns 4 to 75, its title in the top line.
inline constexpr int kFrameTop = 2;
inline constexpr int kFrameBottom = 23;
inline constexpr int kFrameLeft = 4;
inline constexpr int kFrameRight = 75;
inline constexpr int kFrameTitleOffset = 9;  // horizontal lines before the title
inline constexpr std::string_view kFrameTitle = " ZEFR 1.0 EU ";

struct Label {
  Place at;
  std::string_view text;
};
inline constexpr std::array<Label, 5> kLabels = {{
    {{5, 8}, "F1 - PI   F2 - DI   F3 - M/S   F4 - PTY   F5 - TP   F6 - TA"},
    {{9, 8}, "F7 - PS @TA0   F8 - PS @TA1               F11 - CT"},
    {{13, 8}, "F9 - RT"},
    {{17, 8}, "F10 - AF"},
    {{17, 60}, "PU/PD - Page"},
}};

// The fields of the current page; the PTY shows its 8-character name.
inline constexpr FieldPlace kPiField{6, 8, 4};
inline constexpr FieldPlace kDiField{6, 18, 6};
inline constexpr FieldPlace kMsField{6, 28, 6};
inline constexpr FieldPlace kPtyField{6, 39, 8};
inline constexpr FieldPlace kTpField{6, 50, 1};
inline constexpr FieldPlace kTaField{6, 60, 1};
inline constexpr FieldPlace kPs0Field{10, 8, 8};
inline constexpr FieldPlace kPs1Field{10, 23, 8};
inline constexpr FieldPlace kCtField{10, 50, 1};
inline constexpr FieldPlace kRtField{14, 8, 64};

// AF slots 1 to 7 on one row, each "###.#" wide.
inline constexpr int kAfRow = 18;
inline constexpr int kAfSlotWidth = 5;
constexpr FieldPlace AfSlotField(int slot) { return {kAfRow, 6 * slot + 2, kAfSlotWidth}; }

inline constexpr Place kPageDigit{18, 60};
// With a control interface, when the page on air is not the one shown: "on air: 3".
inline constexpr std::string_view kOnAirMark = "on air: ";
inline constexpr FieldPlace kOnAirMarkField{18, 63, 9};
inline constexpr Colors kOnAirMarkColors{0, 2};  // black on green, as "On air" notices
inline constexpr Place kClock{9, 60};

// The prompt line: a bar inside the frame with the prompt centred in it.
inline constexpr FieldPlace kPromptBar{22, 5, 70};
inline constexpr int kPromptCentre = 40;

// Notes while the current page's CT is 1, on a free row inside the frame.
inline constexpr FieldPlace kCtNoteField{20, 8, 66};
// What failed, on the first row below the frame, across the whole screen.
inline constexpr FieldPlace kNoticeField{24, 1, kScreenColumns};

}  // namespace zefr
