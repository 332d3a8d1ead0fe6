// The configuration file: the one station page that the editor hands to the loader, as fixed-width
// lines read positionally into a LoaderConfig.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "data/images.h"
#include "data/text_file.h"

namespace vornik {

struct LoaderConfig {
  std::int16_t ct_mode = 0;  // 0 plain, 1 clock time in RT group 0, 2 in RT group 15, 3 second pass
  std::uint16_t printer = 0;  // printer number whose status carries the encoder's ready line
  std::uint16_t port = 0;     // I/O address of the printer data port
  std::array<unsigned char, 8> ps_text{};
  std::array<unsigned char, 64> rt_text{};
  std::array<Cell, 16> pi_bits{};
  std::array<Cell, 5> pty_bits{};
  Cell ms = 0;
  Cell tp = 0;
  Cell ta = 0;
  Cell ab_flag = 0;
  std::array<Cell, 4> di_bits{};  // cell k goes with segment address k
  // Block-3 words of the four PS groups: AF slots 2g and 2g + 1.
  std::array<std::array<Cell, 16>, 4> af_words{};

  bool operator==(const LoaderConfig&) const = default;
};

// The line of the AF count, the last one every configuration has.
inline constexpr std::size_t kAfCountLine = 13;

// Reads a configuration from `in`: every line when `whole`, else only lines 1 to 3 (CT mode,
// printer, port) without the line end of line 3. Any content gives a record. When `short_at`
// is given, it is set to the number of the last line the input has when the input ended before
// the AF count of line 13 (the rest then reads as past the end), else to nothing.
LoaderConfig read_config(TextReader& in, bool whole,
                         std::optional<std::size_t>* short_at = nullptr);

// The same from the regular file at `path` (common/station_file.h: never through a link, never a
// pipe or a device), which is closed before this returns. On an error `config`
// holds whatever was read before it.
FileError read_config(const std::string& path, bool whole, LoaderConfig& config,
                      std::optional<std::size_t>* short_at = nullptr);

// The same from the descriptor `fd` that the loader was given open (station::AdoptRegularFile:
// only a regular file, read from its start), which is closed before this returns.
FileError read_config(int fd, bool whole, LoaderConfig& config,
                      std::optional<std::size_t>* short_at = nullptr);

}  // namespace vornik
