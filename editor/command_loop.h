// The editor's program flow: start-up, the command loop with its clock and
// key table, and quitting.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "pages.h"
#include "screen/screen.h"
#include "upload.h"

namespace zefr {

// The local time of day since midnight.
using TimeOfDayClock = std::function<std::chrono::milliseconds()>;
std::chrono::milliseconds SystemTimeOfDay();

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
};

// "hh:mm:ss" rounded to the nearest second: hundredths of 50 or more count as
// the next second, so 23:59:59.60 shows 00:00:00.
std::string TimeText(std::chrono::milliseconds time_of_day);

// How long the idle step waits for a key: until the shown second changes, and
// at most 50 ms.
std::chrono::milliseconds IdleWait(std::chrono::milliseconds time_of_day);

enum class LoopStep { kContinue, kQuit };
using Command = LoopStep (*)(EditorContext&);

struct KeyCommand {
  std::string_view key;
  Command run;
};

// The commands in key-table order.
std::span<const KeyCommand> KeyTable();

// Loop step 3: runs the command whose key text is exactly `key`; keys that
// match none do nothing.
LoopStep RunKey(EditorContext& context, const KeyText& key);

// The upload that the clock starts while the current page's CT is 1: the
// plain upload with the CT mode digit 1.
void UploadWithClockTime(EditorContext& context);

// Loop step 2, one pass: the time at row 9, column 60; when the current page's
// CT is 1 and the time ends in second 01, the clock-time upload; otherwise a key
// if one comes before the shown second changes. `restart` asks for loop step 1.
struct IdlePass {
  std::optional<KeyText> key;
  bool restart = false;
};
IdlePass RunIdlePass(EditorContext& context);

// Draw, idle until a key, run it, and again, until quit.
void RunCommandLoop(EditorContext& context);

// How the editor ended: the exit status, whether the farewell text is due on
// the normal terminal, and a message for the operator.
struct EditorEnd {
  int status = 0;
  bool farewell = false;
  std::string message;
};

// Start-up (load, or recover default pages) and the command loop. A signal
// that ends the editor saves the pages first. A save that fails at quit
// keeps the editor open until the operator quits without saving (status 1);
// one that fails at a signal ends it with status 1 and the reason.
EditorEnd RunEditor(EditorContext& context);

// The farewell text: 51 characters kept scrambled in the program.
std::string FarewellText();

// An empty line, then the farewell text character by character, then the end of the line.
void PrintFarewell(std::ostream& out);

}  // namespace zefr
