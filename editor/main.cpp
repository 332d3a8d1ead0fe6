// zefr, the station editor.
#include <langinfo.h>
#include <signal.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>

#include "clock.h"
#include "common/command_line.h"
#include "control/control_access.h"
#include "control/control_client.h"
#include "control/station_control.h"
#include "farewell.h"
#include "headless.h"
#include "options.h"
#include "pages/store.h"
#include "pages/store_lock.h"
#include "run_editor.h"
#include "screen/ncurses_screen.h"
#include "screen/terminal_type.h"
#include "upload/rt_ab.h"
#include "upload/upload.h"

int main(int argc, char** argv) {
  // A file that would grow past the size limit is a failed write with its
  // reason (EFBIG), shown and logged, never the end of the editor.
  ::signal(SIGXFSZ, SIG_IGN);
  const zefr::OptionsResult parsed = zefr::ParseOptions(argc, argv);
  if (const auto* text = std::get_if<zefr::OptionsText>(&parsed)) {
    std::fputs(text->text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (const auto* error = std::get_if<zefr::OptionsError>(&parsed)) {
    std::fputs(station::UsageMistake("zefr", error->message).c_str(), stderr);
    return station::kUsageStatus;
  }
  const zefr::EditorOptions& options = std::get<zefr::EditorOptions>(parsed);
  if (options.send_socket || options.send_tcp) {
    std::optional<std::string> token;
    if (options.control_token_file) {
      zefr::ControlTokenRead read = zefr::ReadControlToken(*options.control_token_file);
      if (!read.problem.empty()) {
        std::fprintf(stderr, "zefr: %s\n", read.problem.c_str());
        return 1;
      }
      token = std::move(read.token);
    }
    return zefr::SendCommands({options.send_socket, options.send_tcp}, options.send_commands,
                              stdout, stderr, zefr::kSendPatience, token);
  }
  if (options.export_pages) return zefr::RunExport();
  if (options.import_file) return zefr::RunImport(*options.import_file);
  if (options.headless) return zefr::RunHeadless(options);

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
  zefr::RemoveStaleTemporaries(
      {zefr::BesideStoreFile(zefr::kRtAbFileName), zefr::kConfigurationFile});
  // At the terminal the main screen shows what the commands change; of what
  // the station control says, only its start (a damaged zefr.rtab, a listener
  // beyond loopback) is shown, below the frame.
  std::string control_start;
  std::string* control_said = &control_start;
  zefr::StationControl control(
      options,
      [&control_said](const zefr::LogEvent& event) {
        if (control_said) *control_said = event.result.value_or("");
      },
      zefr::BesideStoreFile(zefr::kRtAbFileName));
  // A listener beyond loopback says so last: its warning is the one shown.
  if (std::optional<std::string> problem = control.Listen()) {
    std::fprintf(stderr, "zefr: %s\n", problem->c_str());
    return 1;
  }
  control_said = nullptr;
  zefr::EditorEnd end;
  try {
    zefr::NcursesScreen screen;
    zefr::EditorContext context{screen, zefr::SystemTimeOfDay};
    context.control = &control;
    context.notice = control_start;
    // With a control socket the uploads that commands and the clock cause
    // run in the background; the loader's output is not shown.
    std::unique_ptr<zefr::StationLoop> station;
    if (options.control_socket || options.control_tcp) {
      zefr::StationFace face;
      face.show = [&context](const std::string& notice, bool failed) {
        context.notice = notice;
        context.notice_failed = failed;
        context.notice_until.reset();
        if (!failed)
          context.notice_until = std::chrono::steady_clock::now() + zefr::kSuccessNoticeTime;
      };
      station = std::make_unique<zefr::StationLoop>(
          control, zefr::StationLoopSettings{context.loader, options.ready_timeout, context.clock},
          face);
      context.station = station.get();
    }
    end = zefr::RunEditor(context);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zefr: %s\n", error.what());
    return 1;
  }
  if (!end.message.empty()) std::fprintf(stderr, "zefr: %s\n", end.message.c_str());
  if (end.farewell) zefr::PrintFarewell(std::cout);
  return end.status;
}
