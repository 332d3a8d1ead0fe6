/*
 * Plays the keyboard of a test: scripted keys go out first, and with none left a call ends as a
 * ready descriptor, a wait for a busy loader, a counted idle poll or an exception that ends the
 * loop under test.
 */
#include "memory_screen.h"

namespace zefr {

std::optional<KeyText> MemoryScreen::TakeKeyWatching(std::chrono::milliseconds,
                                                     std::span<pollfd> watched) {
  if (!keys_.empty()) {
    KeyText key = std::move(keys_.front());
    keys_.pop_front();
    empty_polls_ = 0;
    return key;
  }
  const bool busy = busy_ && busy_();
  if (!watched.empty() && ::poll(watched.data(), watched.size(), busy ? 100 : 0) > 0) {
    return std::nullopt;
  }
  // A minute without an end is a loader that hangs: the test ends.
  constexpr int kLongestBusyPolls = 600;
  if (busy && busy_polls_++ < kLongestBusyPolls) return std::nullopt;
  // With idle_polls_ at 2, two calls return no key and the third throws.
  if (empty_polls_++ >= idle_polls_) {
    if (end_signal_ != 0) throw TerminalEnding(end_signal_);
    throw KeysExhausted();
  }
  return std::nullopt;
}

std::string MemoryScreen::Text(int row, int column, int width) const {
  std::string text;
  for (int c = column; c < column + width && c <= kScreenColumns; ++c) {
    text.push_back(static_cast<char>(At(row, c).ch));
  }
  return text;
}

}  // namespace zefr
