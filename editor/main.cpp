// zefr, the station editor.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "clock.h"
#include "farewell.h"
#include "run_editor.h"
#include "screen/ncurses_screen.h"
#include "screen/terminal_type.h"
#include "store.h"
#include "store_lock.h"

int main() {
  std::setlocale(LC_ALL, "");
  // The screen shows code page 437 glyphs as Unicode.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  // Refused before anything is touched: the terminal, then the station folder.
  if (std::optional<std::string> problem = zefr::TerminalProblem()) {
    std::fprintf(stderr, "zefr: %s\n", problem->c_str());
    return 1;
  }
  zefr::StoreLockAttempt store = zefr::StoreLock::Take();
  if (!store.lock) {
    std::fprintf(stderr, "zefr: %s\n", store.refusal.c_str());
    return 1;
  }
  zefr::RemoveStaleTemporaries();
  zefr::EditorEnd end;
  try {
    zefr::NcursesScreen screen;
    zefr::EditorContext context{screen, zefr::SystemTimeOfDay};
    end = zefr::RunEditor(context);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zefr: %s\n", error.what());
    return 1;
  }
  if (!end.message.empty()) std::fprintf(stderr, "zefr: %s\n", end.message.c_str());
  if (end.farewell) zefr::PrintFarewell(std::cout);
  return end.status;
}
