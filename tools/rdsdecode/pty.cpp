/*
 * Maps a programme type number to its display name by indexing a constant table, with no state to
 * set up.
 */
#include "pty.h"

#include <array>

namespace rdsdecode {

std::string_view PtyName(int code) {
  // The position in the table is the code, so the order must stay: 10 gives "Pop music", 31 gives
  // "Alarm".
  static constexpr std::array<std::string_view, 32> kNames = {
      "None",
      "News",
      "Current affairs",
      "Information",
      "Sport",
      "Education",
      "Drama",
      "Culture",
      "Science",
      "Varied",
      "Pop music",
      "Rock music",
      "Easy listening",
      "Light classical",
      "Serious classical",
      "Other music",
      "Weather",
      "Finance",
      "Children's programmes",
      "Social affairs",
      "Religion",
      "Phone-in",
      "Travel",
      "Leisure",
      "Jazz music",
      "Country music",
      "National music",
      "Oldies music",
      "Folk music",
      "Documentary",
      "Alarm test",
      "Alarm",
  };
  if (code < 0 || code >= static_cast<int>(kNames.size())) return {};
  return kNames[code];
}

}  // namespace rdsdecode
