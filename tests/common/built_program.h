// How a test starts a program: itself, or, in a cross build whose tests run under an
// emulator (qemu-user), a program built for the build's architecture through that emulator,
// since the machine may not run that architecture by itself. The machine's own programs and
// scripts start as they are.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace built_program {

// The machine field of the ELF file `path`, nothing for another file.
inline std::optional<std::uint16_t> elf_machine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[20] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  if (head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') return std::nullopt;
  return static_cast<std::uint16_t>(head[18] | head[19] << 8);  // little-endian
}

// The words to exec for `program` with `args`: the first is the file to run.
inline std::vector<std::string> command(const std::string& program,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> words;
#ifdef STATION_TEST_EMULATOR
  // Built as this test was: the emulator runs it.
  const std::optional<std::uint16_t> machine = elf_machine(program);
  if (machine && machine == elf_machine("/proc/self/exe"))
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
