// The keyboard as the loader uses it, after the PC BIOS keyboard service: look
// at the key waiting without taking it, and take it without echo.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/key_mode.h"

namespace vornik {

class SignalGuard;

// Key codes are BIOS codes: scan code in the high byte, character in the low.
inline constexpr std::uint16_t kEsc = 283;  // scan code 1, character 27

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The key waiting, still waiting afterwards; nullopt when none waits.
  virtual std::optional<std::uint16_t> peek() = 0;
  // Takes the key waiting and returns it; 0 when none waits.
  virtual std::uint16_t take() = 0;
};

// The keys of standard input. A terminal is switched to non-canonical mode
// without echo for the object's lifetime. A lone Esc byte, with no further
// byte within 25 ms, is the Esc key; an escape sequence is one other key;
// every other byte is the key of that character. A pipe or file gives its
// bytes the same way; at its end no more keys wait.
class ConsoleKeyboard final : public Keyboard {
 public:
  static constexpr std::chrono::milliseconds kEscWait{25};

  // `signals`, when given, is polled on every look at the keyboard.
  explicit ConsoleKeyboard(int fd, const SignalGuard* signals = nullptr);
  ~ConsoleKeyboard() override;
  ConsoleKeyboard(const ConsoleKeyboard&) = delete;
  ConsoleKeyboard& operator=(const ConsoleKeyboard&) = delete;

  std::optional<std::uint16_t> peek() override;
  std::uint16_t take() override;

 private:
  // Reads what has arrived, waiting up to `wait`; false at the end of input.
  void fill(std::chrono::milliseconds wait);
  std::optional<std::uint16_t> decode();

  int fd_;
  const SignalGuard* signals_;
  station::KeyMode mode_;
  std::string bytes_;
  bool at_end_ = false;
  std::optional<std::uint16_t> head_;
  std::size_t head_size_ = 0;  // bytes of bytes_ that make up head_
};

// Whether the escape sequence at the start of `bytes` (an Esc byte first) is
// complete, and how long it is: ESC [ parameters final, ESC O x, ESC x. An Esc
// followed by another Esc is a lone Esc. 0 when more bytes are needed.
std::size_t escape_length(const std::string& bytes);

}  // namespace vornik
