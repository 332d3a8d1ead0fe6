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
#include "upload/upload.h"

namespace zefr {

// What the editor works on from start-up to quit.
struct EditorContext {
  Screen& screen;
  TimeOfDayClock clock;
  PageSet pages{};
  char ct_mode = '0';  // CT mode digit of the next upload; '1' only during a clock-time upload
  std::filesystem::path loader = LoaderPath();
  // Why the pages could not be saved when the operator quit all the same.
  std::optional<std::string> quit_unsaved{};
  std::string notice{};  // what the last upload failed at, shown below the frame until the next key
  // The control commands and the on-air options; without it every upload is
  // the plain one of the defaults and no command comes.
  StationControl* control = nullptr;
};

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

// Loop step 3: runs the command whose key text is exactly `key`; keys that
// match none do nothing.
LoopStep RunKey(EditorContext& context, const KeyText& key);

// The upload that the clock starts while the current page's CT is 1: the
// plain upload with the CT mode digit 1.
void UploadWithClockTime(EditorContext& context);

// Loop step 2, one pass: the time in its place; when the current page's CT is
// 1 and the time ends in second 01, the clock-time upload; otherwise a key if
// one comes before the shown second changes. With a station control, also
// the upload that its schedule has due, and the commands that come meanwhile,
// applied at once. `restart` asks for loop step 1, which shows what changed.
struct IdlePass {
  std::optional<KeyText> key;
  bool restart = false;
};
IdlePass RunIdlePass(EditorContext& context);

// Draw, idle until a key, run it, and again, until quit.
void RunCommandLoop(EditorContext& context);

}  // namespace zefr
