#include "data/config.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "common/station_file.h"
#include "data/cells.h"

namespace vornik {

namespace {

constexpr unsigned kAfCountBase = 224;  // IEC 62106: 224 + n announces n alternative frequencies
constexpr unsigned kAfFiller = 205;     // IEC 62106: filler code
constexpr std::size_t kAfSlots = 8;
constexpr std::size_t kHeaderChars = 15;

// The writer puts exactly one line feed here; whatever comes is thrown away unseen.
void take_line_end(TextReader& in) { in.take(); }

Cell take_bit(TextReader& in) { return in.take() == '1' ? 1 : 0; }

void take_bits(TextReader& in, std::span<Cell> cells) {
  for (Cell& cell : cells) cell = take_bit(in);
}

// A line feed before the field is full ends the line, and the rest of the field is spaces;
// a full field is followed by one character taken as its line end.
void take_text(TextReader& in, std::span<unsigned char> text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = in.take();
    if (c == '\n') {
      // Goes on from the same i, so the line feed's own place becomes a space too: "AB" in the
      // 8-character PS field gives A, B and six spaces.
      for (; i < text.size(); ++i) text[i] = ' ';
      return;
    }
    text[i] = c;
  }
  take_line_end(in);
}

void take_af_words(TextReader& in, LoaderConfig& config, std::optional<std::size_t>* short_at) {
  const unsigned char digit = in.take();
  if (short_at != nullptr && in.ended()) *short_at = in.lines();
  unsigned n = digit >= '0' && digit <= '7' ? digit - '0' : 0;
  if (n != 0) take_line_end(in);

  std::array<unsigned, kAfSlots> slots{};
  slots[0] = kAfCountBase + n;
  for (std::size_t s = 1; s < kAfSlots; ++s) {
    if (n != 0) {
      std::array<Cell, 8> code{};
      take_bits(in, code);
      take_line_end(in);
      slots[s] = static_cast<unsigned>(cells_value(code));  // eight bits
      --n;
    } else {
      slots[s] = kAfFiller;
    }
  }
  for (std::size_t g = 0; g < config.af_words.size(); ++g) {
    put_bits(config.af_words[g], 0, 8, slots[2 * g]);
    put_bits(config.af_words[g], 8, 8, slots[2 * g + 1]);
  }
}

}  // namespace

LoaderConfig read_config(TextReader& in, bool whole, std::optional<std::size_t>* short_at) {
  if (short_at != nullptr) short_at->reset();
  LoaderConfig config;
  for (std::size_t i = 0; i < kHeaderChars; ++i) in.take();  // never compared
  const unsigned char mode = in.take();
  // A "3" also reads as 0, so mode 3 never comes from the file.
  config.ct_mode = mode == '1' ? 1 : mode == '2' ? 2 : 0;
  take_line_end(in);

  const unsigned char printer = in.take();
  config.printer = printer >= '0' && printer <= '9' ? printer - '0' : 0;
  take_line_end(in);

  std::array<Cell, 16> port{};
  take_bits(in, port);
  config.port = static_cast<std::uint16_t>(cells_value(port));
  if (!whole) return config;
  take_line_end(in);

  take_text(in, config.ps_text);
  take_text(in, config.rt_text);
  take_bits(in, config.pi_bits);
  take_line_end(in);
  take_bits(in, config.pty_bits);
  take_line_end(in);
  config.ms = take_bit(in);
  take_line_end(in);
  config.tp = take_bit(in);
  take_line_end(in);
  config.ta = take_bit(in);
  take_line_end(in);
  config.ab_flag = take_bit(in);
  take_line_end(in);
  take_bits(in, config.di_bits);
  take_line_end(in);
  take_af_words(in, config, short_at);
  return config;
}

namespace {

FileError read_open_config(station::FileDescriptor fd, bool whole, LoaderConfig& config,
                           std::optional<std::size_t>* short_at) {
  std::FILE* file = ::fdopen(fd.get(), "rb");
  if (file == nullptr) return {"open", errno, ""};
  fd.Release();
  TextReader in(file);
  config = read_config(in, whole, short_at);
  std::fclose(file);
  if (in.read_error() != 0) return {"read", in.read_error(), ""};
  return {};
}

}  // namespace

FileError read_config(const std::string& path, bool whole, LoaderConfig& config,
                      std::optional<std::size_t>* short_at) {
  FileError error;
  station::FileDescriptor fd = station::OpenRegularFile(path, O_RDONLY, error);
  if (!fd.valid()) return error;
  return read_open_config(std::move(fd), whole, config, short_at);
}

FileError read_config(int fd, bool whole, LoaderConfig& config,
                      std::optional<std::size_t>* short_at) {
  FileError error;
  station::FileDescriptor given = station::AdoptRegularFile(fd, error);
  if (!given.valid()) return error;
  return read_open_config(std::move(given), whole, config, short_at);
}

}  // namespace vornik
