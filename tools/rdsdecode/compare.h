// What a receiver heard compared with what the loader wrote: for each of the
// 20 groups of a dump or memory image, whether a capture carries it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "block.h"
#include "charset.h"
#include "clock.h"

namespace rdsdecode {

class Comparison {
 public:
  // `loaded`: the 20 groups of the image, PS groups 0 to 3 then RT groups 0 to 15.
  // Characters in the fields named are shown in `charset`.
  Comparison(std::vector<Group> loaded, Charset charset);

  void Add(const Group& group, std::string_view time);

  // One line per loaded group, the clock time heard, the result; returns
  // whether every group was received at least once as loaded.
  bool Write(std::ostream& out, std::string_view loaded_name, std::string_view capture_name) const;

 private:
  struct Slot {
    Group loaded;
    bool clock_time = false;  // the loader put a clock-time group here
    std::uint64_t matching = 0;
    std::uint64_t damaged = 0;  // with a block that failed, the others as loaded
    std::uint64_t differing = 0;
    std::string difference;  // the first difference heard
  };

  std::optional<std::size_t> SlotOf(const Group& group) const;

  Charset charset_;
  std::vector<Slot> slots_;
  std::uint64_t groups_ = 0;
  std::uint64_t clock_times_ = 0;
  std::optional<ClockTime> last_clock_time_;
  std::string last_clock_place_;
};

}  // namespace rdsdecode
