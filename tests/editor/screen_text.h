// Helpers for "expected rows" on the in-memory screen.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory_screen.h"

namespace zefr {

// An 80-column row of spaces with each text placed at its column (from 1).
inline std::string RowWith(std::initializer_list<std::pair<int, std::string_view>> items) {
  std::string row(kScreenColumns, ' ');
  for (const auto& [column, text] : items) row.replace(column - 1, text.size(), text);
  return row.substr(0, kScreenColumns);
}

// A row with the double-line frame characters shown as in a UTF-8 terminal,
// so expected frame rows read as pictures.
inline std::string Pictured(const MemoryScreen& screen, int row) {
  std::string text;
  for (unsigned char ch : screen.Row(row)) {
    switch (ch) {
      case 201:
        text += "╔";
        break;
      case 187:
        text += "╗";
        break;
      case 200:
        text += "╚";
        break;
      case 188:
        text += "╝";
        break;
      case 205:
        text += "═";
        break;
      case 186:
        text += "║";
        break;
      default:
        text += static_cast<char>(ch);
    }
  }
  return text;
}

// A screen whose keyboard will give `keys`, in order.
inline MemoryScreen Scripted(const std::vector<KeyText>& keys) {
  MemoryScreen screen;
  for (const KeyText& key : keys) screen.PushKey(key);
  return screen;
}

}  // namespace zefr
