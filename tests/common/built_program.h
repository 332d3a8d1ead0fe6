// How a test starts a built program: itself, or, in a cross build whose tests run under an
// emulator (qemu-user), through that emulator, since the machine may not run the program's
// architecture by itself.
#pragma once

#include <string>
#include <vector>

namespace built_program {

// The words to exec for `program` with `args`: the first is the file to run.
inline std::vector<std::string> command(const std::string& program,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> words;
#ifdef STATION_TEST_EMULATOR
  words.emplace_back(STATION_TEST_EMULATOR);
#endif
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// Pointers into `words` for execv, ending in nullptr; valid while `words` lives.
inline std::vector<char*> argv(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace built_program
