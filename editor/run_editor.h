// The editor from start-up to quit: the pages loaded (or default pages
// recovered), the command loop, and how it ended.
#pragma once

#include <string>

#include "command_loop.h"

namespace zefr {

// How the editor ended: the exit status, whether the farewell text is due on
// the normal terminal, and a message for the operator.
struct EditorEnd {
  int status = 0;
  bool farewell = false;
  std::string message;
};

// Start-up (load, or recover default pages) and the command loop. A signal
// that ends the editor saves the pages first. A save that fails at quit
// keeps the editor open until the operator quits without saving (status 1);
// one that fails at a signal ends it with status 1 and the reason.
EditorEnd RunEditor(EditorContext& context);

// "SIGTERM" for SIGTERM: the name that the messages of an ending by a signal give.
std::string SignalName(int signal_number);

}  // namespace zefr
