// What the tests of the built zefr in a pseudo-terminal look and wait for: the main screen's
// title, the end of an upload, the request for a larger window. The editor's terminal tests and
// the tests of an installed zefr share them.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "pty_terminal.h"

namespace zefr {

// The main screen's title is drawn.
inline bool ShowsTheMainScreen(const PtyTerminal& terminal) {
  return terminal.Text(2, 15, 11) == "ZEFR 1.0 EU";
}

// The editor asks for a window of at least 80 x 24.
inline bool AsksForALargerWindow(const PtyTerminal& terminal) {
  return terminal.Row(1).starts_with("Please make the window at least 80 x 24");
}

// A terminal of `rows` x `columns`.
inline PtyOptions WindowOf(int rows, int columns) {
  PtyOptions options;
  options.rows = rows;
  options.columns = columns;
  return options;
}

// Waits until the loader has said " OK" after output mark `from` and the editor has drawn its
// main screen again.
inline bool UploadEnds(PtyTerminal& terminal, std::size_t from,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  return terminal.WaitUntil(
      [&] {
        return terminal.output().find(" OK", from) != std::string::npos &&
               ShowsTheMainScreen(terminal);
      },
      timeout);
}

}  // namespace zefr
