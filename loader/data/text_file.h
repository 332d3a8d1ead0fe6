// Files as the loader reads them: in text mode, one character at a time.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <span>
#include <utility>

#include "common/file_error.h"

namespace vornik {

// What a take yields once the end has been reached: not "0", "1", a digit or a line feed.
inline constexpr unsigned char kPastEnd = 255;

using station::FileError;

// A byte stream, from a file or from memory, delivered as text mode delivers it: every carriage
// return is dropped, Ctrl-Z ends the stream, and every take at or past the end yields kPastEnd.
class TextReader {
 public:
  // `every_block`, when given, is called after each kBlockBytes bytes read from the file, so
  // that a run reading a very long file still takes notice of a signal; it may throw.
  explicit TextReader(std::FILE* file, std::function<void()> every_block = {})
      : file_(file), every_block_(std::move(every_block)) {}
  explicit TextReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  unsigned char take();
  // True once a take has met the end.
  bool ended() const { return ended_; }
  // The lines taken so far, the one begun last included: at the end, the
  // number of the last line that the stream has (0 when it is empty).
  std::size_t lines() const { return line_feeds_ + (in_line_ ? 1 : 0); }
  // The errno value of a failed read of the file; 0 when the stream ended normally.
  int read_error() const { return read_error_; }

 private:
  int next_byte();

  static constexpr std::size_t kBlockBytes = 1 << 16;

  std::FILE* file_ = nullptr;
  std::function<void()> every_block_;
  std::size_t block_bytes_ = 0;
  std::span<const unsigned char> bytes_;
  std::size_t next_ = 0;
  bool ended_ = false;
  std::size_t line_feeds_ = 0;
  bool in_line_ = false;  // a character has been taken since the last line feed
  int read_error_ = 0;
};

}  // namespace vornik
