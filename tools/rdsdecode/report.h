// The three ways to show a run of groups: a summary for a person, one JSON
// object per group, hex lines; and the summary's state, kept per station.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "charset.h"
#include "input.h"
#include "station.h"

namespace rdsdecode {

// "1A2F": a word as four upper-case hex digits.
std::string Hex4(std::uint16_t word);

// "PS group 1", "RT group 15", "group 7 (line 9)", "group 7 (bit 728)"
std::string PlaceName(const Place& place);

// One line per block that fails its checkword or is missing, and per group
// of an image that is not the type or segment its place expects.
void AddFaults(const Group& group, std::vector<std::string>& faults);

// What a receiver keeps of one station: PI changes start a new one.
struct Section {
  Station station;
  std::optional<std::uint16_t> pi;
  std::uint64_t groups = 0;
  std::array<std::uint64_t, 32> types{};  // by type code, A then B
  Place first;
  Place last;
  std::string first_time;
  std::string last_time;
  // The last complete radiotext, and the different ones seen.
  std::optional<std::array<std::optional<unsigned char>, 64>> text;
  bool text_version_b = false;
  bool text_ab = false;
  std::unordered_set<std::uint64_t> texts;
  bool texts_capped = false;
};

// How the summary names the input.
struct InputFacts {
  InputKind kind = InputKind::kBits;
  std::size_t image_bits = kImageBits;  // bit file image: bits the file gave
  const SyncLog* sync = nullptr;        // a synchronised bit stream
  const MpxFacts* mpx = nullptr;        // an MPX signal
};

class Summary {
 public:
  static constexpr std::size_t kKeptFaults = 100;  // fault lines the summary lists
  static constexpr std::size_t kMaxStations = 1000;

  explicit Summary(std::optional<std::uint16_t> only_pi = std::nullopt) : only_pi_(only_pi) {}

  struct Added {
    const Section* section = nullptr;  // null for a group of another station (--pi)
    GroupNews news;
    std::vector<std::string> faults;
  };
  Added Add(const Group& group, std::string_view time);

  void AddFault(std::string fault);

  std::uint64_t groups() const { return groups_; }
  std::uint64_t faults() const { return fault_count_; }

  void Write(std::ostream& out, std::string_view name, const InputFacts& facts,
             Charset charset) const;

 private:
  Section* Route(const Group& group);

  std::optional<std::uint16_t> only_pi_;
  std::vector<Section> sections_;
  std::size_t current_ = 0;
  bool have_current_ = false;
  std::uint64_t groups_ = 0;
  std::uint64_t blocks_ = 0;
  std::uint64_t bad_ = 0;
  std::uint64_t missing_ = 0;
  std::uint64_t other_stations_ = 0;  // groups of PIs beyond kMaxStations
  std::vector<std::string> kept_faults_;
  std::uint64_t fault_count_ = 0;
};

// Everything a receiver would show, then the check of every block and the
// fault lines. `name` is the file name shown in the first line.
void WriteReport(std::ostream& out, std::string_view name, const Input& input, Charset charset);

// One JSON object with the field names common RDS decoders use, for a group
// `station` has just taken with `news`.
std::string JsonLine(const Station& station, const Group& group, const GroupNews& news,
                     Charset charset);

// "1A2F 0428 E0CD 5241", "----" for a block that failed or is missing.
std::string HexText(const Group& group);

}  // namespace rdsdecode
