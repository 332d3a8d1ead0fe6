// What an xterm sends for the keys, in the keypad mode that zefr turns on.
#pragma once

namespace zefr::xterm {

inline constexpr char kF1[] = "\x1bOP";
inline constexpr char kF2[] = "\x1bOQ";
inline constexpr char kF5[] = "\x1b[15~";
inline constexpr char kF7[] = "\x1b[18~";
inline constexpr char kF9[] = "\x1b[20~";
inline constexpr char kF10[] = "\x1b[21~";
inline constexpr char kF11[] = "\x1b[23~";
inline constexpr char kPgUp[] = "\x1b[5~";
inline constexpr char kPgDn[] = "\x1b[6~";
inline constexpr char kUp[] = "\x1bOA";
inline constexpr char kDown[] = "\x1bOB";
inline constexpr char kRight[] = "\x1bOC";
inline constexpr char kEnter[] = "\r";
inline constexpr char kCtrlJ[] = "\n";
inline constexpr char kEsc[] = "\x1b";

}  // namespace zefr::xterm
