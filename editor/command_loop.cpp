#include "command_loop.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "editors.h"
#include "keys.h"
#include "main_screen.h"
#include "pickers.h"
#include "prompt_line.h"
#include "store.h"

namespace zefr {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLongestIdleWait{50};
constexpr int kNoticeRow = 24;  // the first row below the frame
constexpr std::string_view kNotSavedPrompt =
    "Esc - Quit without saving   Any other key - Back to the page";
constexpr int kFarewellLength = 51;
constexpr int kFarewellStride = 7;             // stored order: place i holds character 7 * i mod 51
constexpr unsigned char kFarewellMask = 0xA5;  // and each character is xor'ed with this
static_assert(kFarewellLength % kFarewellStride != 0 && kFarewellLength % 3 == 0 &&
              kFarewellStride % 3 != 0 && kFarewellStride % 17 != 0);

consteval std::array<unsigned char, kFarewellLength> Scramble(
    const char (&text)[kFarewellLength + 1]) {
  std::array<unsigned char, kFarewellLength> stored{};
  for (int i = 0; i < kFarewellLength; ++i) {
    stored[i] =
        static_cast<unsigned char>(text[i * kFarewellStride % kFarewellLength]) ^ kFarewellMask;
  }
  return stored;
}

constexpr std::array<unsigned char, kFarewellLength> kFarewell =
    Scramble("ZEFR 1.0 EU wishes you a clear signal. Goodbye now!");

// `from` becomes `to`; any other value becomes `from`.
template <std::size_t N>
void Toggle(Field<N>& field, std::string_view from, std::string_view to) {
  field.Assign(field == from ? to : from);
}

void ToggleFlag(Field<1>& flag) { Toggle(flag, "1", "0"); }

LoopStep EditPi(EditorContext& c) {
  EditPI(c.screen, c.pages.Current());
  return LoopStep::kContinue;
}
LoopStep EditPs0(EditorContext& c) {
  EditTextField(c.screen, c.pages.Current().PS0.bytes, 10, 8);
  return LoopStep::kContinue;
}
LoopStep EditPs1(EditorContext& c) {
  EditTextField(c.screen, c.pages.Current().PS1.bytes, 10, 23);
  return LoopStep::kContinue;
}
LoopStep EditRt(EditorContext& c) {
  EditTextField(c.screen, c.pages.Current().RT.bytes, 14, 8);
  return LoopStep::kContinue;
}
LoopStep PickPty(EditorContext& c) {
  PickPTY(c.screen, c.pages.Current());
  return LoopStep::kContinue;
}
LoopStep PickAf(EditorContext& c) {
  PickAF(c.screen, c.pages.Current());
  return LoopStep::kContinue;
}
LoopStep Upload(EditorContext& c) {
  c.notice = OutcomeLine(UploadCurrentPage(c.screen, c.pages, c.ct_mode, c.loader));
  return LoopStep::kContinue;
}
LoopStep ToggleDI(EditorContext& c) {
  Toggle(c.pages.Current().DI, "Mono  ", "Stereo");
  return LoopStep::kContinue;
}
LoopStep ToggleMS(EditorContext& c) {
  Toggle(c.pages.Current().MS, "Music ", "Speech");
  return LoopStep::kContinue;
}
LoopStep ToggleTP(EditorContext& c) {
  ToggleFlag(c.pages.Current().TP);
  return LoopStep::kContinue;
}
LoopStep ToggleTA(EditorContext& c) {
  ToggleFlag(c.pages.Current().TA);
  return LoopStep::kContinue;
}
LoopStep ToggleCT(EditorContext& c) {
  ToggleFlag(c.pages.Current().CT);
  return LoopStep::kContinue;
}
LoopStep NextPage(EditorContext& c) {
  c.pages.current = c.pages.current % kPageCount + 1;
  return LoopStep::kContinue;
}
LoopStep PreviousPage(EditorContext& c) {
  c.pages.current = (c.pages.current + kPageCount - 2) % kPageCount + 1;
  return LoopStep::kContinue;
}

// Bytes that the screen shows as themselves: a reason may carry a file name
// or a system message in another character set.
std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& ch : shown) {
    if (ch < 32 || ch > 126) ch = '?';
  }
  return shown;
}

// The pages could not be saved: why, in white on red below the frame, and
// the choice on the prompt line. True when the operator quits all the same.
bool QuitWithoutSaving(Screen& screen, std::string_view reason) {
  std::string notice = Printable("The pages could not be saved: " + std::string(reason));
  notice.resize(kScreenColumns, ' ');
  screen.SetColor(15, 4);
  screen.MoveCursor(kNoticeRow, 1);
  screen.Write(notice);
  ShowPromptLine(screen, kNotSavedPrompt);
  const bool quit = ReadKey(screen) == kKeyEsc;
  screen.SetColor(7, 0);
  screen.MoveCursor(kNoticeRow, 1);
  screen.Write(std::string(kScreenColumns, ' '));
  return quit;
}

// The farewell itself is printed by main once the terminal is back in its
// normal state, so that it stays on the screen.
LoopStep Quit(EditorContext& c) {
  c.screen.SetColor(7, 0);
  const SaveResult save = SavePages(c.pages);
  if (!save.saved) {
    if (!QuitWithoutSaving(c.screen, save.reason)) return LoopStep::kContinue;
    c.quit_unsaved = save.reason;
  }
  c.screen.Clear();
  return LoopStep::kQuit;
}

constexpr std::array kKeyTable = {
    KeyCommand{kKeyF1, EditPi},         KeyCommand{kKeyF2, ToggleDI},
    KeyCommand{kKeyF3, ToggleMS},       KeyCommand{kKeyF4, PickPty},
    KeyCommand{kKeyF5, ToggleTP},       KeyCommand{kKeyF6, ToggleTA},
    KeyCommand{kKeyF7, EditPs0},        KeyCommand{kKeyF8, EditPs1},
    KeyCommand{kKeyF9, EditRt},         KeyCommand{kKeyF10, PickAf},
    KeyCommand{kKeyF11, ToggleCT},      KeyCommand{kKeyPgUp, NextPage},
    KeyCommand{kKeyPgDn, PreviousPage}, KeyCommand{kKeyEsc, Quit},
    KeyCommand{kKeyCtrlEnter, Upload},
};

}  // namespace

milliseconds SystemTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return milliseconds((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000LL +
                      now.tv_nsec / 1'000'000);
}

std::string TimeText(milliseconds time_of_day) {
  const long long seconds = ((time_of_day.count() + 500) / 1000 % 86400 + 86400) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

milliseconds IdleWait(milliseconds time_of_day) {
  // The shown second changes where the hundredths reach 50.
  const long long phase = time_of_day.count() % 1000;
  const milliseconds until_change{phase < 500 ? 500 - phase : 1500 - phase};
  return std::min(until_change, kLongestIdleWait);
}

std::span<const KeyCommand> KeyTable() { return kKeyTable; }

LoopStep RunKey(EditorContext& context, const KeyText& key) {
  for (const KeyCommand& command : KeyTable()) {
    if (key == command.key) return command.run(context);
  }
  return LoopStep::kContinue;
}

void UploadWithClockTime(EditorContext& context) {
  context.ct_mode = '1';
  context.notice = OutcomeLine(
      UploadCurrentPage(context.screen, context.pages, context.ct_mode, context.loader));
  context.ct_mode = '0';
}

IdlePass RunIdlePass(EditorContext& context) {
  const milliseconds now = context.clock();
  const std::string time = TimeText(now);
  context.screen.SetColor(7, 0);
  context.screen.MoveCursor(kTimeRow, kTimeColumn);
  context.screen.Write(time);
  if (context.pages.Current().CT == "1" && time.ends_with("01")) {
    UploadWithClockTime(context);
    return IdlePass{std::nullopt, true};
  }
  // Polling without a pause would hold a processor core; the wait ends by the
  // next change of the shown second, so the clock still follows at once.
  return IdlePass{context.screen.TakeKey(IdleWait(now))};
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

EditorEnd RunEditor(EditorContext& context) {
  context.ct_mode = '0';
  context.screen.SetColor(7, 0);
  context.screen.ShowCursor(false);
  context.screen.Clear();
  if (std::optional<std::string> failure = LoadOrRecoverPages(context.pages)) {
    return EditorEnd{1, false, *failure};
  }
  try {
    RunCommandLoop(context);
  } catch (const TerminalEnding& ending) {
    // No one is there to answer: the reason goes to standard error.
    const SaveResult save = SavePages(context.pages);
    if (!save.saved) {
      const char* name = sigabbrev_np(ending.signal);
      return EditorEnd{1, false,
                       std::string("ended by SIG") + (name ? name : "?") +
                           "; the pages could not be saved: " + save.reason};
    }
    return EditorEnd{128 + ending.signal, false, ""};
  }
  if (context.quit_unsaved) {
    return EditorEnd{1, true, "quit without saving the pages: " + *context.quit_unsaved};
  }
  return EditorEnd{0, true, ""};
}

std::string FarewellText() {
  std::string text(kFarewellLength, ' ');
  for (int i = 0; i < kFarewellLength; ++i) {
    text[i * kFarewellStride % kFarewellLength] = static_cast<char>(kFarewell[i] ^ kFarewellMask);
  }
  return text;
}

void PrintFarewell(std::ostream& out) {
  out << '\n';
  for (char ch : FarewellText()) out << ch;
  out << '\n' << std::flush;
}

}  // namespace zefr
