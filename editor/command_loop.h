// The editor's command loop: the main view, the clock while idle, and the
// key table that runs a command for each key.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "clock.h"
#include "control/station_control.h"
#include "pages/pages.h"
#include "screen/screen.h"
#include "station_loop.h"
#include "upload/upload.h"

namespace zefr {

// What the editor works on from start-up to quit.
struct EditorContext {
  Screen& screen;
  TimeOfDayClock clock;
  PageSet pages{};
  std::filesystem::path loader = LoaderPath();
  // Why the pages could not be saved when the operator quit all the same.
  std::optional<std::string> quit_unsaved{};
  // What the last upload failed at, shown below the frame until the next
  // key; or, with `notice_failed` false, the success of a background upload,
  // shown until `notice_until`.
  std::string notice{};
  bool notice_failed = true;
  std::optional<std::chrono::steady_clock::time_point> notice_until{};
  // The control commands and the on-air options; without it every upload is
  // the plain one of the defaults and no command comes.
  StationControl* control = nullptr;
  // With a control socket: the loop that serves it, and runs the uploads
  // that commands and the clock cause in the background, the page staying
  // on the screen. Without it they run in the foreground as Ctrl+Enter's.
  StationLoop* station = nullptr;
  // The clock-time minute of the foreground cycle (the station loop keeps its own).
  ClockTimeMinute clock_time{};
};

// How long a background upload's success stays on the notice row.
inline constexpr std::chrono::seconds kSuccessNoticeTime{3};

enum class LoopStep { kContinue, kQuit };

// What a key of the main view does.
enum class Command {
  kEditPI,
  kToggleDI,
  kToggleMS,
  kPickPTY,
  kToggleTP,
  kToggleTA,
  kEditPS0,
  kEditPS1,
  kEditRT,
  kPickAF,
  kToggleCT,
  kNextPage,
  kPreviousPage,
  kQuit,
  kUpload,
};

struct KeyCommand {
  std::string_view key;
  Command command;
};

// The commands in key-table order.
std::span<const KeyCommand> KeyTable();

// Runs one command on the current page.
LoopStep RunCommand(EditorContext& context, Command command);

// Runs the command whose key text is exactly `key`; keys that match none do
// nothing.
LoopStep RunKey(EditorContext& context, const KeyText& key);

// The upload that the clock starts while the current page's CT is 1: the
// plain upload with the CT mode digit 1.
void UploadWithClockTime(EditorContext& context);

// One pass of the idle wait: the time in its place; when the clock-time
// minute has its upload due (ClockTimeMinute), that upload; otherwise a key
// if one comes before the shown second changes. With a station loop, the
// control sockets, the background loader and the clock are watched in the
// same wait as the keys, and what comes is served at once. `restart` asks
// for the main screen to be drawn again, showing what changed.
struct IdlePass {
  std::optional<KeyText> key;
  bool restart = false;
};
IdlePass RunIdlePass(EditorContext& context);

// Draw, idle until a key, run it, and again, until quit.
void RunCommandLoop(EditorContext& context);

}  // namespace zefr
