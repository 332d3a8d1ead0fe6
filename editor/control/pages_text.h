// The nine pages and the current page number as a text a person can read and
// compare: UTF-8, one section per page, one "field = value" line per field.
//
//   current = 1
//
//   [page 1]
//   PI = FFFF
//   DI = Mono
//   MS = Music
//   PTY = none
//   TP = 1
//   TA = 0
//   PS0 = "FM RADIO"
//   PS1 = "Traffic"
//   RT = "..."
//   AF = 87.6 - 107.9
//   CT = 0
//
// Texts stand in quotes (trailing spaces left out), the AF slots as MHz with
// "-" for an empty one, up to the last slot in use. Blank lines and lines
// beginning with '#' are not read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pages/pages.h"

namespace zefr {

std::string ExportPages(const PageSet& pages);

// Why a text was not taken: the line (from 1; 0 for the text as a whole) and
// the reason.
struct PagesTextError {
  int line = 0;
  std::string reason;

  bool operator==(const PagesTextError&) const = default;
};

// Replaces all nine pages and the current page number with those of `text`.
// Every page and field must be there once, each with an allowed value; on
// the first fault `pages` stays as it was and the fault is returned.
std::optional<PagesTextError> ImportPages(std::string_view text, PageSet& pages);

}  // namespace zefr
