#include "data/text_file.h"

#include <cerrno>

namespace vornik {

namespace {
constexpr int kCarriageReturn = 13;
constexpr int kCtrlZ = 26;
}  // namespace

int TextReader::next_byte() {
  if (file_ == nullptr) return next_ < bytes_.size() ? bytes_[next_++] : EOF;
  if (every_block_ && ++block_bytes_ == kBlockBytes) {
    block_bytes_ = 0;
    every_block_();
  }
  // Cleared so that an older errno value is not reported as the reason of this read.
  errno = 0;
  const int c = std::getc(file_);
  if (c == EOF && std::ferror(file_)) read_error_ = errno != 0 ? errno : EIO;
  return c;
}

unsigned char TextReader::take() {
  while (!ended_) {
    const int c = next_byte();
    if (c == EOF || c == kCtrlZ) {
      ended_ = true;
    } else if (c != kCarriageReturn) {
      if (c == '\n') ++line_feeds_;
      in_line_ = c != '\n';
      return static_cast<unsigned char>(c);
    }
  }
  return kPastEnd;
}

}  // namespace vornik
