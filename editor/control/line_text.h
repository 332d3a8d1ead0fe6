// The words of a control line and of the pages text: a value without the blanks around it, and
// a fixed-width field without the spaces that pad it.
#pragma once

#include <cstddef>
#include <string_view>

namespace zefr {

// `text` without the spaces and tabs at either end.
inline std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// `text` without the spaces at its end.
inline std::string_view WithoutTrailingSpaces(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace zefr
