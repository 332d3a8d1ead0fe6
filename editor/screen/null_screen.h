// The screen of an editor without a terminal: whatever is written goes
// nowhere, no key ever comes, and there is no terminal to hand over.
#pragma once

#include "screen/screen.h"

namespace zefr {

class NullScreen : public Screen {
 public:
  void SetColor(int, int) override {}
  void MoveCursor(int, int) override {}
  void ShowCursor(bool) override {}
  void Write(std::string_view) override {}
  void Clear() override {}
  std::optional<KeyText> TakeKeyWatching(std::chrono::milliseconds, std::span<pollfd>) override {
    return std::nullopt;
  }
  void Suspend() override {}
  void Resume() override {}
};

}  // namespace zefr
