// zefr, the station editor.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "command_loop.h"
#include "screen/ncurses_screen.h"

int main() {
  std::setlocale(LC_ALL, "");
  // The screen shows code page 437 glyphs as Unicode.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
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
