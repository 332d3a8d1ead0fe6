// The pickers that choose the programme type and the alternative frequencies
// with the arrow keys, in place on the main screen.
#pragma once

#include <array>

#include "pages.h"
#include "screen/screen.h"

namespace zefr {

// The AF count: leading non-zero codes from slot 1, ended by the first empty slot.
int AfCount(const std::array<unsigned char, 7>& codes);

// F4: Up and Down step through the PTY table, wrapping at both ends.
void PickPTY(Screen& screen, StationPage& page);

// F10: Left and Right select a slot, Up and Down change its code.
void PickAF(Screen& screen, StationPage& page);

}  // namespace zefr
