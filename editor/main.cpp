// zefr, the station editor.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "clock.h"
#include "farewell.h"
#include "headless.h"
#include "options.h"
#include "run_editor.h"
#include "screen/ncurses_screen.h"
#include "screen/terminal_type.h"
#include "store.h"
#include "store_lock.h"

namespace {

// The options that the editor at the terminal does not carry out yet; it
// refuses them rather than put something else on air than was asked for.
const char* NotYetInteractive(const zefr::EditorOptions& options) {
  const zefr::EditorOptions defaults;
  if (options.clock != defaults.clock) return "--clock";
  if (options.charset != defaults.charset) return "--charset";
  if (options.rt_ab != defaults.rt_ab) return "--rt-ab";
  if (options.port_address != defaults.port_address) return "--port";
  if (options.printer != defaults.printer) return "--printer";
  if (options.control_socket) return "--control";
  if (options.control_tcp) return "--control-tcp";
  if (options.min_upload_interval != defaults.min_upload_interval) return "--min-upload-interval";
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const zefr::OptionsResult parsed = zefr::ParseOptions(argc, argv);
  if (const auto* text = std::get_if<zefr::OptionsText>(&parsed)) {
    std::fputs(text->text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (const auto* error = std::get_if<zefr::OptionsError>(&parsed)) {
    std::fprintf(stderr, "zefr: %s\n", error->message.c_str());
    return zefr::kOptionsErrorStatus;
  }
  const zefr::EditorOptions& options = std::get<zefr::EditorOptions>(parsed);
  if (options.export_pages) return zefr::RunExport();
  if (options.import_file) return zefr::RunImport(*options.import_file);
  if (options.headless) return zefr::RunHeadless(options);
  if (const char* option = NotYetInteractive(options)) {
    std::fprintf(stderr, "zefr: %s is taken only with --headless for now (see zefr --help)\n",
                 option);
    return zefr::kOptionsErrorStatus;
  }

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
