/*
 * Holds no state: DecodeKey maps one character or key code to a key text, and
 * EscapeSequenceComplete is asked again after each further character until it says that the
 * sequence read so far is whole.
 */
#include "screen/ncurses_keys.h"

#include <curses.h>

#include "common/cp437.h"
#include "views/keys.h"

namespace zefr {

// A code within ncurses' own range could make DecodeKey take another key for Ctrl+Enter.
static_assert(kCtrlEnterKeyCodes[0] > KEY_MAX && kCtrlEnterKeyCodes[1] > KEY_MAX);

std::optional<KeyText> DecodeKey(bool is_key_code, unsigned code) {
  auto text = [](std::string_view key) { return std::optional<KeyText>(KeyText(key)); };
  if (!is_key_code) {
    if (code == 0) return std::nullopt;           // Ctrl+Space gives no key text
    if (code == 127) return text(kKeyBackspace);  // terminals send 127 or 8
    std::optional<unsigned char> byte = station::UnicodeToCp437(code);
    if (!byte) return std::nullopt;
    return KeyText(1, static_cast<char>(*byte));
  }
  if (code >= static_cast<unsigned>(KEY_F(1)) && code <= static_cast<unsigned>(KEY_F(10))) {
    // F1 becomes a zero byte and 59, F10 a zero byte and 68; F11 has its own text in the switch.
    return KeyText{'\0', static_cast<char>(59 + code - KEY_F(1))};
  }
  for (int ctrl_enter : kCtrlEnterKeyCodes) {
    if (code == static_cast<unsigned>(ctrl_enter)) return text(kKeyCtrlEnter);
  }
  switch (code) {
    case KEY_F(11):
      return text(kKeyF11);
    case KEY_PPAGE:
      return text(kKeyPgUp);
    case KEY_NPAGE:
      return text(kKeyPgDn);
    case KEY_UP:
      return text(kKeyUp);
    case KEY_DOWN:
      return text(kKeyDown);
    case KEY_LEFT:
      return text(kKeyLeft);
    case KEY_RIGHT:
      return text(kKeyRight);
    case KEY_DC:
      return text(kKeyDelete);
    case KEY_HOME:
      return text(kKeyHome);
    case KEY_END:
      return text(kKeyEnd);
    case KEY_IC:
      return text(kKeyInsert);
    case KEY_BACKSPACE:
      return text(kKeyBackspace);
    case KEY_ENTER:
      return text(kKeyEnter);  // the keypad's Enter
    default:
      return std::nullopt;
  }
}

bool EscapeSequenceComplete(std::u32string_view after_esc) {
  constexpr std::size_t kLongest = 32;
  if (after_esc.empty()) return false;
  // Ends the caller's reading even when no final byte ever comes.
  if (after_esc.size() >= kLongest) return true;
  const char32_t introducer = after_esc[0];
  if (introducer == U'O') return after_esc.size() >= 2;
  // Neither "O" nor "[" means Alt with one character, which is whole already.
  if (introducer != U'[') return true;
  if (after_esc.size() < 2) return false;
  // This and the mouse test must precede the final-byte test, since the second '[' or the 'M'
  // would itself pass as a final byte and the rest would be typed as keys.
  if (after_esc[1] == U'[') return after_esc.size() >= 3;
  if (after_esc[1] == U'M') return after_esc.size() >= 5;  // a mouse report: three bytes follow
  // In "[1;5P" the digits and ';' lie within 0x20 to 0x3F and go on, while 'P' ends it.
  const char32_t last = after_esc.back();
  // Parameter and intermediate bytes go on; a final byte or anything
  // outside a sequence's bytes ends it.
  return !(last >= 0x20 && last <= 0x3F);
}

}  // namespace zefr
