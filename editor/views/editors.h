// The line editors for the PI code and the three text fields, working in place
// on the main screen.
#pragma once

#include <span>
#include <string_view>

#include "pages/pages.h"
#include "screen/screen.h"
#include "views/layout.h"

namespace zefr {

// F1: the PI code typed anew as four hex digits in its place.
void EditPI(Screen& screen, StationPage& page);

// F7, F8, F9: PS0, PS1 or RT, edited where it stands (`at`); the field's
// width is the span's size.
void EditTextField(Screen& screen, std::span<unsigned char> field, Place at);

}  // namespace zefr
