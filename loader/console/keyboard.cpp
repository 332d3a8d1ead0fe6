#include "console/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/signals.h"

namespace vornik {

std::size_t escape_length(const std::string& bytes) {
  if (bytes.size() < 2) return 0;
  const unsigned char second = static_cast<unsigned char>(bytes[1]);
  if (second == 27) return 1;
  if (second == 'O') return bytes.size() >= 3 ? 3 : 0;
  if (second != '[') return 2;
  // Control sequence: parameter and intermediate bytes, then one final byte.
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1;
    if (c < 0x20 || c > 0x3F) return i;  // broken off: what came so far is the key
  }
  return 0;
}

ConsoleKeyboard::ConsoleKeyboard(int fd, const SignalGuard* signals)
    : fd_(fd), signals_(signals), mode_(fd) {}

ConsoleKeyboard::~ConsoleKeyboard() = default;

void ConsoleKeyboard::fill(std::chrono::milliseconds wait) {
  if (at_end_) return;
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
  if (ready < 0) {
    if (errno != EINTR) at_end_ = true;
    return;
  }
  if (ready == 0) return;
  if ((p.revents & POLLNVAL) != 0) {
    at_end_ = true;
    return;
  }
  char buffer[256];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) {
    bytes_.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    at_end_ = true;
  }
}

std::optional<std::uint16_t> ConsoleKeyboard::decode() {
  if (bytes_.empty()) return std::nullopt;
  const unsigned char first = static_cast<unsigned char>(bytes_[0]);
  if (first != 27) {
    head_size_ = 1;
    return first;
  }
  std::size_t length = escape_length(bytes_);
  if (length == 0 && !at_end_) {
    fill(kEscWait);
    length = escape_length(bytes_);
  }
  if (length == 0) length = bytes_.size();  // nothing more came
  head_size_ = length;
  // An escape sequence is some extended key: character 0, no scan code of its own.
  return length == 1 ? kEsc : std::uint16_t{0};
}

std::optional<std::uint16_t> ConsoleKeyboard::peek() {
  if (signals_) signals_->check();
  mode_.Keep();
  if (!head_) {
    if (bytes_.empty()) fill(std::chrono::milliseconds(0));
    head_ = decode();
  }
  return head_;
}

std::uint16_t ConsoleKeyboard::take() {
  const std::optional<std::uint16_t> key = peek();
  if (!key) return 0;
  bytes_.erase(0, head_size_);
  head_.reset();
  return *key;
}

}  // namespace vornik
