/*
 * Each editor draws its prompt, then loops: show a local buffer, read a key, apply it. Enter
 * copies the buffer into the field and Esc returns without writing, so a cancelled edit leaves the
 * stored value as it was. Neither editor redraws the field on return, so abandoned text stays
 * visible until something draws over it.
 */
#include "views/editors.h"

#include <algorithm>
#include <string>

#include "views/keys.h"
#include "views/prompt_line.h"

namespace zefr {
namespace {

constexpr int kEsc = KeyCode(kKeyEsc);
constexpr int kEnter = KeyCode(kKeyEnter);
constexpr int kBackspace = KeyCode(kKeyBackspace);

constexpr std::string_view kEditPrompt = "Enter - OK   Esc - Cancel";

bool IsHexDigit(int k) {
  return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'F') || (k >= 'a' && k <= 'f');
}

// Shows `buffer` padded with spaces to `width` at `at`, with the cursor
// behind it, or on the last character when the buffer is full.
void ShowBuffer(Screen& screen, const std::string& buffer, int width, Place at) {
  std::string display = buffer;
  display.resize(width, ' ');
  screen.ShowCursor(false);
  screen.MoveCursor(at.row, at.column);
  screen.Write(display);
  int length = static_cast<int>(buffer.size());
  // At column 8 with width 4, two digits put the cursor at column 10, and four put it at 11 rather
  // than at 12, outside the field.
  screen.MoveCursor(at.row, length < width ? at.column + length : at.column + width - 1);
  screen.ShowCursor(true);
}

}  // namespace

void EditPI(Screen& screen, StationPage& page) {
  constexpr std::size_t kWidth = kPiField.width;
  static_assert(kWidth == decltype(page.PI)::size());
  ShowPromptLine(screen, kEditPrompt);
  // Has to follow ShowPromptLine, which leaves its own colours set; ShowBuffer sets none.
  SetColors(screen, kEditColors);
  std::string buffer;  // the stored code is not offered: all four digits are typed anew
  for (;;) {
    ShowBuffer(screen, buffer, kWidth, kPiField.at());
    KeyText key = ReadKey(screen);
    int k = KeyCode(key);
    if (k == kEsc) break;
    // With fewer than four digits Enter falls through and changes nothing.
    if (k == kEnter && buffer.size() == kWidth) {
      std::transform(buffer.begin(), buffer.end(), buffer.begin(),
                     [](char c) { return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : c; });
      page.PI.Assign(buffer);
      break;
    }
    if (k == kBackspace && !buffer.empty()) buffer.pop_back();
    if (IsHexDigit(k) && buffer.size() < kWidth) buffer.push_back(static_cast<char>(k));
  }
  screen.ShowCursor(false);
}

void EditTextField(Screen& screen, std::span<unsigned char> field, Place at) {
  const int width = static_cast<int>(field.size());
  ShowPromptLine(screen, kEditPrompt);
  SetColors(screen, kEditColors);
  // Trailing blanks are padding, dropped so that typing continues right after the text; an
  // all-blank field gives an empty buffer.
  auto last = std::find_if(field.rbegin(), field.rend(), [](unsigned char c) { return c != ' '; });
  std::string buffer(field.begin(), last.base());
  for (;;) {
    ShowBuffer(screen, buffer, width, at);
    KeyText key = ReadKey(screen);
    int k = KeyCode(key);
    if (k == kEsc) break;
    if (k == kEnter) {
      std::fill(field.begin(), field.end(), ' ');
      std::copy(buffer.begin(), buffer.end(), field.begin());
      break;
    }
    if (k == kBackspace && !buffer.empty()) buffer.pop_back();
    if (key == kKeyDelete) buffer.clear();
    // Skips control characters and extended keys, whose code is 0; Backspace and Delete have
    // already acted above.
    if (k < 32) continue;
    if (static_cast<int>(buffer.size()) < width) buffer.push_back(static_cast<char>(k));
  }
  screen.ShowCursor(false);
}

}  // namespace zefr
