#include "command_loop.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

#include "pages/store.h"
#include "views/editors.h"
#include "views/keys.h"
#include "views/layout.h"
#include "views/main_screen.h"
#include "views/pickers.h"
#include "views/prompt_line.h"

namespace zefr {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kNotSavedPrompt =
    "Esc - Quit without saving   Any other key - Back to the page";

constexpr std::array kKeyTable = {
    KeyCommand{kKeyF1, Command::kEditPI},         KeyCommand{kKeyF2, Command::kToggleDI},
    KeyCommand{kKeyF3, Command::kToggleMS},       KeyCommand{kKeyF4, Command::kPickPTY},
    KeyCommand{kKeyF5, Command::kToggleTP},       KeyCommand{kKeyF6, Command::kToggleTA},
    KeyCommand{kKeyF7, Command::kEditPS0},        KeyCommand{kKeyF8, Command::kEditPS1},
    KeyCommand{kKeyF9, Command::kEditRT},         KeyCommand{kKeyF10, Command::kPickAF},
    KeyCommand{kKeyF11, Command::kToggleCT},      KeyCommand{kKeyPgUp, Command::kNextPage},
    KeyCommand{kKeyPgDn, Command::kPreviousPage}, KeyCommand{kKeyEsc, Command::kQuit},
    KeyCommand{kKeyCtrlEnter, Command::kUpload},
};

// `from` becomes `to`; any other value becomes `from`.
template <std::size_t N>
void Toggle(Field<N>& field, std::string_view from, std::string_view to) {
  field.Assign(field == from ? to : from);
}

void ToggleFlag(Field<1>& flag) { Toggle(flag, "1", "0"); }

// Bytes that the screen shows as themselves: a reason may carry a file name
// or a system message in another character set.
std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& ch : shown) {
    if (ch < 32 || ch > 126) ch = '?';
  }
  return shown;
}

// The pages could not be saved: why, in the notice colours below the frame,
// and the choice on the prompt line. True when the operator quits all the same.
bool QuitWithoutSaving(Screen& screen, std::string_view reason) {
  std::string notice = FittedLine(Printable("The pages could not be saved: " + std::string(reason)),
                                  kNoticeField.width);
  notice.resize(kNoticeField.width, ' ');
  SetColors(screen, kNoticeColors);
  screen.MoveCursor(kNoticeField.row, kNoticeField.column);
  screen.Write(notice);
  ShowPromptLine(screen, kNotSavedPrompt);
  const bool quit = ReadKey(screen) == kKeyEsc;
  ShowNotice(screen, "");
  return quit;
}

// The farewell itself is printed by main once the terminal is back in its
// normal state, so that it stays on the screen.
LoopStep Quit(EditorContext& c) {
  // A load that runs in the background is ended (the loader leaves the bus
  // idle); what the operator has changed since goes into zefr.dat.
  if (c.station) c.station->Finish(c.pages, SIGTERM);
  SetColors(c.screen, kPlainColors);
  const SaveResult save = SavePages(c.pages);
  if (!save.saved) {
    if (!QuitWithoutSaving(c.screen, save.reason)) return LoopStep::kContinue;
    c.quit_unsaved = save.reason;
  }
  c.screen.Clear();
  return LoopStep::kQuit;
}

// The settings of an upload of the current page that starts now.
UploadSettings SettingsFor(EditorContext& c, char ct_mode_digit) {
  return c.control ? c.control->SettingsFor(c.pages, ct_mode_digit) : UploadSettings{};
}

// The upload in the terminal's foreground, with the CT mode digit
// `ct_mode_digit`; the notice says what failed.
void Upload(EditorContext& c, const UploadSettings& settings, char ct_mode_digit) {
  // One loader at a time: one that runs in the background ends first.
  if (c.station) c.station->Finish(c.pages);
  const UploadOutcome outcome =
      UploadCurrentPage(c.screen, c.pages, ct_mode_digit, c.loader, settings);
  c.notice = OutcomeLine(outcome);
  c.notice_failed = true;
  c.notice_until.reset();
  if (!c.control) return;
  const std::string result = c.control->UploadDone(outcome, DateTimeText(std::time(nullptr)));
  // What the upload line does not say: the A/B flag that could not be kept.
  if (c.notice.empty() && result != "OK") c.notice = Printable(result);
}

// The upload that the station control's schedule has due now, if any, in
// the foreground.
bool RunDueUpload(EditorContext& c) {
  std::optional<DueUploadOrder> upload =
      c.control->DueUpload(c.pages, std::chrono::steady_clock::now());
  if (!upload) return false;
  Upload(c, upload->settings, upload->ct_mode_digit);
  return true;
}

}  // namespace

std::span<const KeyCommand> KeyTable() { return kKeyTable; }

LoopStep RunCommand(EditorContext& c, Command command) {
  StationPage& page = c.pages.Current();
  switch (command) {
    case Command::kEditPI:
      EditPI(c.screen, page);
      break;
    case Command::kEditPS0:
      EditTextField(c.screen, page.PS0.bytes, kPs0Field.at());
      break;
    case Command::kEditPS1:
      EditTextField(c.screen, page.PS1.bytes, kPs1Field.at());
      break;
    case Command::kEditRT:
      EditTextField(c.screen, page.RT.bytes, kRtField.at());
      break;
    case Command::kPickPTY:
      PickPTY(c.screen, page);
      break;
    case Command::kPickAF:
      PickAF(c.screen, page);
      break;
    case Command::kToggleDI:
      Toggle(page.DI, "Mono  ", "Stereo");
      break;
    case Command::kToggleMS:
      Toggle(page.MS, "Music ", "Speech");
      break;
    case Command::kToggleTP:
      ToggleFlag(page.TP);
      break;
    case Command::kToggleTA:
      ToggleFlag(page.TA);
      break;
    case Command::kToggleCT:
      ToggleFlag(page.CT);
      break;
    case Command::kNextPage:
      c.pages.current = c.pages.current % kPageCount + 1;
      break;
    case Command::kPreviousPage:
      c.pages.current = (c.pages.current + kPageCount - 2) % kPageCount + 1;
      break;
    case Command::kUpload:
      // The page on the screen goes on air, and commands change it from now on.
      if (c.control) c.control->SetOnAirPage(c.pages.current);
      Upload(c, SettingsFor(c, '0'), '0');
      break;
    case Command::kQuit:
      return Quit(c);
  }
  return LoopStep::kContinue;
}

LoopStep RunKey(EditorContext& context, const KeyText& key) {
  for (const KeyCommand& entry : KeyTable()) {
    if (key == entry.key) return RunCommand(context, entry.command);
  }
  return LoopStep::kContinue;
}

void UploadWithClockTime(EditorContext& context) {
  if (context.control) {
    // Through the schedule, so that a command's upload that waits is served too.
    context.control->RequestClockTime();
    RunDueUpload(context);
    return;
  }
  Upload(context, UploadSettings{}, '1');
}

IdlePass RunIdlePass(EditorContext& context) {
  const milliseconds now = context.clock();
  SetColors(context.screen, kPlainColors);
  context.screen.MoveCursor(kClock.row, kClock.column);
  context.screen.Write(TimeText(now));
  if (context.notice_until && std::chrono::steady_clock::now() >= *context.notice_until) {
    context.notice.clear();
    context.notice_until.reset();
    ShowNotice(context.screen, "");
  }
  if (!context.station) {
    if (context.clock_time.Due(context.pages.Current().CT == "1", now)) {
      UploadWithClockTime(context);
      return IdlePass{std::nullopt, true};
    }
    // Polling without a pause would hold a processor core; the wait ends by
    // the next change of the shown second, so the clock still follows at once.
    return IdlePass{context.screen.TakeKey(IdleWait(now))};
  }
  // The control clients are served only here, with the main screen shown:
  // while a line editor or picker is open their commands wait in the kernel.
  context.station->Tick(context.pages);
  std::vector<pollfd> watched = context.station->PollFds();
  milliseconds wait = IdleWait(now);
  if (const std::optional<milliseconds> due = context.station->Wait(context.pages)) {
    wait = std::min(wait, *due);
  }
  IdlePass pass{context.screen.TakeKeyWatching(wait, watched)};
  if (!pass.key && context.station->Turn(watched, context.pages)) pass.restart = true;
  return pass;
}

void RunCommandLoop(EditorContext& context) {
  for (;;) {
    DrawMainScreen(context.screen, context.pages,
                   context.control ? context.control->OnAirPage(context.pages) : 0);
    if (!context.notice.empty()) ShowNotice(context.screen, context.notice, context.notice_failed);
    IdlePass idle;
    do {
      idle = RunIdlePass(context);
    } while (!idle.key && !idle.restart);
    if (idle.restart) continue;
    if (!context.notice.empty()) {
      context.notice.clear();
      context.notice_until.reset();
      ShowNotice(context.screen, "");
    }
    if (RunKey(context, *idle.key) == LoopStep::kQuit) return;
  }
}

}  // namespace zefr
