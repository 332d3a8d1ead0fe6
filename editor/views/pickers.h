// The pickers that choose the programme type and the alternative frequencies
// with the arrow keys, in place on the main screen.
#pragma once

#include <array>

#include "pages/pages.h"
#include "screen/screen.h"

namespace zefr {

// F4: Up and Down step through the PTY table, wrapping at both ends.
void PickPTY(Screen& screen, StationPage& page);

// F10: Left and Right select a slot, Up and Down change its code.
void PickAF(Screen& screen, StationPage& page);

}  // namespace zefr
