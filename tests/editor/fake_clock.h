// Starts a program's wall clock at a fixed time through libfaketime, while
// its monotonic clock stays real, so a pty test controls which second the
// editor's clock reads.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace zefr {

#ifdef FAKETIME_LIBRARY
// `start` as libfaketime takes it, e.g. "@2026-12-22 10:00:00" (UTC); the
// clock runs on from there.
inline std::vector<std::pair<std::string, std::string>> FakeClockEnvironment(
    const std::string& start) {
  std::string asan_options = "verify_asan_link_order=0";
  if (const char* given = std::getenv("ASAN_OPTIONS")) asan_options = given + (":" + asan_options);
  return {{"LD_PRELOAD", FAKETIME_LIBRARY},
          {"FAKETIME", start},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
          {"TZ", "UTC"},
          {"ASAN_OPTIONS", asan_options}};
}
#endif

}  // namespace zefr
