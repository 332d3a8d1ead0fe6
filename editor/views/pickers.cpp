/*
 * Both pickers change a local copy and redraw it after each key; Enter stores the copy in the
 * page, and Esc returns with the page untouched.
 */
#include "views/pickers.h"

#include "views/keys.h"
#include "views/layout.h"
#include "views/main_screen.h"
#include "views/prompt_line.h"

namespace zefr {
namespace {

constexpr int kEsc = KeyCode(kKeyEsc);
constexpr int kEnter = KeyCode(kKeyEnter);

constexpr unsigned char kHighestAf = 204;  // 107.9 MHz

void WriteSlot(Screen& screen, int slot, unsigned char code) {
  const FieldPlace field = AfSlotField(slot);
  screen.MoveCursor(field.row, field.column);
  screen.Write(AfSlotText(code));
}

}  // namespace

void PickPTY(Screen& screen, StationPage& page) {
  ShowPromptLine(screen, "Use arrows to set PTY   Enter - OK   Esc - Cancel");
  SetColors(screen, kEditColors);
  unsigned char letter = page.PTY[0];
  for (;;) {
    screen.MoveCursor(kPtyField.row, kPtyField.column);
    screen.Write(PtyNameText(letter));
    KeyText key = ReadKey(screen);
    if (key == kKeyUp) {
      // The comparisons also catch letters outside A to Q: Up from beyond Q gives A, and Down from
      // below A gives Q.
      letter = letter >= 'Q' ? 'A' : letter + 1;
    } else if (key == kKeyDown) {
      letter = letter <= 'A' ? 'Q' : letter - 1;
    } else if (KeyCode(key) == kEnter) {
      page.PTY[0] = letter;
      return;
    } else if (KeyCode(key) == kEsc) {
      return;
    }
  }
}

void PickAF(Screen& screen, StationPage& page) {
  ShowPromptLine(screen, "Use arrows to set AF   Enter - OK   Esc - Cancel");
  std::array<unsigned char, kAfSlots> codes = page.AF;
  int s = 1;
  int n = AfCount(codes);
  for (;;) {
    SetColors(screen, kValueColors);
    for (int slot = 1; slot <= kAfSlots; ++slot) WriteSlot(screen, slot, codes[slot - 1]);
    SetColors(screen, kEditColors);
    for (;;) {
      unsigned char& code = codes[s - 1];
      const unsigned char r = code;
      WriteSlot(screen, s, r);
      KeyText key = ReadKey(screen);
      if (key == kKeyRight || key == kKeyLeft) {
        // Right goes at most one slot past n: with n = 2, slot 3 can be reached but not slot 4.
        if (key == kKeyRight && s <= n && s < kAfSlots) ++s;
        if (key == kKeyLeft && s > 1) --s;
        // Leaves only the inner loop, so the outer one repaints all slots in the value colours and
        // the slot just left loses its highlight.
        break;
      }
      if (key == kKeyUp) {
        if (r < kHighestAf) {
          code = r + 1;
        } else {
          // Only a slot at or after n may become 0. With n = 3, Up from 204 blanks slot 3 but
          // wraps slot 2 to 1, which keeps a gap out of the list; Down from 1 follows the same
          // rule.
          code = s >= n ? 0 : 1;
        }
      } else if (key == kKeyDown) {
        if (r > 1) {
          code = r - 1;
        } else if (r == 1) {
          code = s >= n ? 0 : kHighestAf;
        } else {
          code = kHighestAf;
        }
      } else if (KeyCode(key) == kEnter) {
        page.AF = codes;
        return;
      } else if (KeyCode(key) == kEsc) {
        return;
      }
      // Recounted after each change, because the limit for Right and the choice between 0 and
      // wrapping both depend on it.
      n = AfCount(codes);
    }
  }
}

}  // namespace zefr
