// The nine station pages the editor keeps, and their fixed-width fields.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace zefr {

// A fixed-width field of bytes (code page 437 when shown). A shorter value is
// filled up with spaces on the right, a longer one is cut to the width, and
// comparisons include the trailing spaces ("Mono  ").
template <std::size_t N>
struct Field {
  std::array<unsigned char, N> bytes;

  Field() { bytes.fill(' '); }
  Field(std::string_view text) { Assign(text); }  // NOLINT: a field is written as its text

  void Assign(std::string_view text) {
    bytes.fill(' ');
    std::copy_n(text.begin(), std::min(N, text.size()), bytes.begin());
  }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), N}; }
  static constexpr std::size_t size() { return N; }
  unsigned char& operator[](std::size_t i) { return bytes[i]; }
  unsigned char operator[](std::size_t i) const { return bytes[i]; }
  bool operator==(std::string_view text) const { return view() == text; }
  bool operator==(const Field&) const = default;
};

inline constexpr int kAfSlots = 7;

struct StationPage {
  Field<4> PI;
  Field<6> DI;
  Field<6> MS;
  Field<1> PTY;
  Field<1> TP;
  Field<1> TA;
  Field<8> PS0;
  Field<8> PS1;
  Field<64> RT;
  std::array<unsigned char, kAfSlots> AF{};  // AF codes, slot 1 first; 0 is an empty slot
  Field<1> CT;

  bool operator==(const StationPage&) const = default;
};

// The AF count: leading non-zero codes from slot 1, ended by the first empty slot.
int AfCount(const std::array<unsigned char, kAfSlots>& codes);

inline constexpr int kPageCount = 9;

struct PageSet {
  std::array<StationPage, kPageCount> pages;
  int current = 1;  // 1 to 9

  StationPage& Current() { return pages[current - 1]; }
  const StationPage& Current() const { return pages[current - 1]; }
  StationPage& Page(int number) { return pages[number - 1]; }
  const StationPage& Page(int number) const { return pages[number - 1]; }
};

}  // namespace zefr
