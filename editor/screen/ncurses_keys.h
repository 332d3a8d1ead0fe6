// Key decoding for the ncurses terminal: what wget_wch delivers becomes the
// editor's key texts, here and nowhere else.
#pragma once

#include <optional>
#include <string_view>

#include "screen/screen.h"

namespace zefr {

// Key codes that the terminal layer defines itself (above ncurses' KEY_MAX)
// for the sequences that terminals with extended keyboard reporting send for
// Ctrl+Enter: xterm's modifyOtherKeys "ESC [27;5;13~" and the CSI u form
// "ESC [13;5u".
inline constexpr int kCtrlEnterKeyCodes[] = {01001, 01002};
inline constexpr const char* kCtrlEnterSequences[] = {"\x1b[27;5;13~", "\x1b[13;5u"};

// `is_key_code` is true when wget_wch answered KEY_CODE_YES (a KEY_* code), false for a
// character. Nothing for keys the editor has no text for, and for characters
// that code page 437 lacks.
std::optional<KeyText> DecodeKey(bool is_key_code, unsigned code);

// ncurses gives back an Esc alone when the characters after it form no key
// it knows. Those that came with it at once are the rest of an escape
// sequence (a CSI "[..." one up to its final byte, the Linux console's
// "[[" and a letter, a mouse report "[M" and three bytes, an SS3 "O" and one
// character) or an Alt+key (one character); whether `after_esc`, read so far,
// is a whole one. A sequence that runs on too long ends there.
bool EscapeSequenceComplete(std::u32string_view after_esc);

}  // namespace zefr
