// The key texts the editor compares (one character for an ordinary key, the
// character 0 and the PC scan code for an extended key), and reading one.
#pragma once

#include <string_view>

#include "screen/screen.h"

namespace zefr {

constexpr std::string_view ExtendedKey(const char (&text)[3]) { return {text, 2}; }

inline constexpr std::string_view kKeyF1 = ExtendedKey("\0\x3B");  // scan code 59
inline constexpr std::string_view kKeyF2 = ExtendedKey("\0\x3C");
inline constexpr std::string_view kKeyF3 = ExtendedKey("\0\x3D");
inline constexpr std::string_view kKeyF4 = ExtendedKey("\0\x3E");
inline constexpr std::string_view kKeyF5 = ExtendedKey("\0\x3F");
inline constexpr std::string_view kKeyF6 = ExtendedKey("\0\x40");
inline constexpr std::string_view kKeyF7 = ExtendedKey("\0\x41");
inline constexpr std::string_view kKeyF8 = ExtendedKey("\0\x42");
inline constexpr std::string_view kKeyF9 = ExtendedKey("\0\x43");
inline constexpr std::string_view kKeyF10 = ExtendedKey("\0\x44");     // 68
inline constexpr std::string_view kKeyF11 = ExtendedKey("\0\x85");     // 133
inline constexpr std::string_view kKeyPgUp = ExtendedKey("\0\x49");    // 73
inline constexpr std::string_view kKeyPgDn = ExtendedKey("\0\x51");    // 81
inline constexpr std::string_view kKeyUp = ExtendedKey("\0\x48");      // 72
inline constexpr std::string_view kKeyDown = ExtendedKey("\0\x50");    // 80
inline constexpr std::string_view kKeyLeft = ExtendedKey("\0\x4B");    // 75
inline constexpr std::string_view kKeyRight = ExtendedKey("\0\x4D");   // 77
inline constexpr std::string_view kKeyHome = ExtendedKey("\0\x47");    // 71
inline constexpr std::string_view kKeyEnd = ExtendedKey("\0\x4F");     // 79
inline constexpr std::string_view kKeyInsert = ExtendedKey("\0\x52");  // 82
inline constexpr std::string_view kKeyDelete = ExtendedKey("\0\x53");  // 83

inline constexpr std::string_view kKeyBackspace = "\x08";
inline constexpr std::string_view kKeyTab = "\x09";
inline constexpr std::string_view kKeyCtrlEnter = "\x0A";  // line feed
inline constexpr std::string_view kKeyEnter = "\x0D";
inline constexpr std::string_view kKeyEsc = "\x1B";

// Key code of a key text: its first character, so every extended key gives 0.
constexpr int KeyCode(std::string_view key) {
  return key.empty() ? 0 : static_cast<unsigned char>(key[0]);
}

// Polls the keyboard until a key is there.
KeyText ReadKey(Screen& screen);

}  // namespace zefr
