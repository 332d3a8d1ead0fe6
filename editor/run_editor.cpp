#include "run_editor.h"

#include <cstring>
#include <optional>

#include "pages/store.h"
#include "views/layout.h"

namespace zefr {

EditorEnd RunEditor(EditorContext& context) {
  SetColors(context.screen, kPlainColors);
  context.screen.ShowCursor(false);
  context.screen.Clear();
  if (std::optional<std::string> failure = LoadOrRecoverPages(context.pages)) {
    return EditorEnd{1, false, *failure};
  }
  // Commands go to the page shown at the start, whatever the operator looks at later.
  if (context.control) context.control->SetOnAirPage(context.pages.current);
  try {
    RunCommandLoop(context);
  } catch (const TerminalEnding& ending) {
    // A load that runs in the background gets the signal too, and the editor
    // ends once it has.
    if (context.station) context.station->Finish(context.pages, ending.signal);
    // No one is there to answer: the reason goes to standard error.
    const SaveResult save = SavePages(context.pages);
    if (!save.saved) {
      return EditorEnd{1, false,
                       "ended by " + SignalName(ending.signal) +
                           "; the pages could not be saved: " + save.reason};
    }
    return EditorEnd{128 + ending.signal, false, ""};
  }
  if (context.quit_unsaved) {
    return EditorEnd{1, true, "quit without saving the pages: " + *context.quit_unsaved};
  }
  return EditorEnd{0, true, ""};
}

std::string SignalName(int signal_number) {
  // Gives "TERM" without the prefix, or null for an unknown number, which becomes "SIG?".
  const char* name = sigabbrev_np(signal_number);
  return std::string("SIG") + (name ? name : "?");
}

}  // namespace zefr
