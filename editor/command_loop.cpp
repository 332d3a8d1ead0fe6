#include "command_loop.h"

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
  std::string notice = Printable("The pages could not be saved: " + std::string(reason));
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
UploadSettings SettingsFor(EditorContext& c) {
  return c.control ? c.control->SettingsFor(c.pages) : UploadSettings{};
}

// The upload with the CT mode digit of the context; the notice says what failed.
void Upload(EditorContext& c, const UploadSettings& settings) {
  const UploadOutcome outcome = UploadCurrentPage(c.screen, c.pages, c.ct_mode, c.loader, settings);
  c.notice = OutcomeLine(outcome);
  if (!c.control) return;
  const std::string result = c.control->UploadDone(outcome, DateTimeText(std::time(nullptr)));
  // What the upload line does not say: the A/B flag that could not be kept.
  if (c.notice.empty() && result != "OK") c.notice = Printable(result);
}

// The upload that the station control's schedule has due now, if any.
bool RunDueUpload(EditorContext& c) {
  std::optional<DueUploadOrder> upload =
      c.control->DueUpload(c.pages, std::chrono::steady_clock::now());
  if (!upload) return false;
  c.ct_mode = upload->ct_mode_digit;
  Upload(c, upload->settings);
  c.ct_mode = '0';
  return true;
}

// Until the next change of the shown second, or sooner when the station
// control's schedule has an upload due.
milliseconds KeyWait(const EditorContext& c, milliseconds time_of_day) {
  milliseconds wait = IdleWait(time_of_day);
  const auto now = std::chrono::steady_clock::now();
  if (c.control) {
    if (std::optional<ScheduleTime> wake = c.control->WakeAt(now)) {
      wait = std::min(wait, std::chrono::ceil<milliseconds>(*wake - now));
    }
  }
  return std::max(wait, milliseconds(0));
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
      Upload(c, SettingsFor(c));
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
  context.ct_mode = '1';
  Upload(context, UploadSettings{});
  context.ct_mode = '0';
}

IdlePass RunIdlePass(EditorContext& context) {
  const milliseconds now = context.clock();
  const std::string time = TimeText(now);
  SetColors(context.screen, kPlainColors);
  context.screen.MoveCursor(kClock.row, kClock.column);
  context.screen.Write(time);
  if (context.pages.Current().CT == "1" && time.ends_with("01")) {
    UploadWithClockTime(context);
    return IdlePass{std::nullopt, true};
  }
  if (context.control && RunDueUpload(context)) return IdlePass{std::nullopt, true};
  // Polling without a pause would hold a processor core; the wait ends by the
  // next change of the shown second, so the clock still follows at once.
  if (!context.control) return IdlePass{context.screen.TakeKey(IdleWait(now))};
  // The control clients are served only here, with the main screen shown:
  // while a line editor or picker is open their commands wait in the kernel.
  std::vector<pollfd> watched = context.control->PollFds();
  IdlePass pass{context.screen.TakeKeyWatching(KeyWait(context, now), watched)};
  // Served also when nothing is ready: an idle client's time may be up.
  if (!pass.key && context.control->Service(watched, context.pages) > 0) {
    pass.restart = true;
  }
  return pass;
}

void RunCommandLoop(EditorContext& context) {
  for (;;) {
    DrawMainScreen(context.screen, context.pages);
    if (!context.notice.empty()) ShowNotice(context.screen, context.notice);
    IdlePass idle;
    do {
      idle = RunIdlePass(context);
    } while (!idle.key && !idle.restart);
    if (idle.restart) continue;
    if (!context.notice.empty()) {
      context.notice.clear();
      ShowNotice(context.screen, "");
    }
    if (RunKey(context, *idle.key) == LoopStep::kQuit) return;
  }
}

}  // namespace zefr
