// The line editors for the PI code and the three text fields, working in place
// on the main screen.
#pragma once

#include <span>
#include <string_view>

#include "pages.h"
#include "screen/screen.h"

namespace zefr {

// Polls the keyboard until a key is there.
KeyText ReadKey(Screen& screen);

// Key code of a key text: its first character, so every extended key gives 0.
constexpr int KeyCode(std::string_view key) {
  return key.empty() ? 0 : static_cast<unsigned char>(key[0]);
}

// F1: the PI code typed anew as four hex digits at row 6, column 8.
void EditPI(Screen& screen, StationPage& page);

// F7, F8, F9: PS0 (row 10, column 8), PS1 (row 10, column 23) or RT (row 14,
// column 8); the field's width is the span's size.
void EditTextField(Screen& screen, std::span<unsigned char> field, int row, int column);

}  // namespace zefr
