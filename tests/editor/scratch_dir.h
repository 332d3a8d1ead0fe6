// A fresh directory made current for one test and removed afterwards; the
// editor keeps its files in the current directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "scratch.h"

namespace zefr {

// The editor's tests run in their scratch folder.
class ScratchDir : public station_test::ScratchDir {
 public:
  ScratchDir() : station_test::ScratchDir("zefr-test", Use::kMadeCurrent) {}
};

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// An executable shell script, to stand in for the loader.
inline void WriteScript(const std::filesystem::path& file, const std::string& body) {
  WriteBytes(file, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

}  // namespace zefr
