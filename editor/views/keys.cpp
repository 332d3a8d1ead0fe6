/*
 * Waits for a key by repeating one-second TakeKey calls.
 */
#include "views/keys.h"

#include <chrono>
#include <optional>

namespace zefr {

KeyText ReadKey(Screen& screen) {
  for (;;) {
    if (std::optional<KeyText> key = screen.TakeKey(std::chrono::seconds(1))) return *key;
  }
}

}  // namespace zefr
