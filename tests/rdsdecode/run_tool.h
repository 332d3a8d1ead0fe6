// Runs a built program in a directory and collects its exit status and output.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "scratch.h"

namespace rdsdecode::test {

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void Spill(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// What rdsdecode writes for a usage mistake.
inline std::string UsageMistake(const std::string& what) {
  return "rdsdecode: " + what + "\nTry 'rdsdecode --help' for more information.\n";
}

// The lines of a program's output, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `program` with `args` in `dir`, standard input from /dev/null unless `input` names a file;
// extra environment settings as "NAME=value". Standard output goes to `output` when it
// names a file, else it is collected.
inline Run RunIn(const std::filesystem::path& dir, const std::string& program,
                 const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 const std::string& input = "/dev/null", const std::string& output = "") {
  child_run::Child child{.program = program, .args = args, .dir = dir, .work_in_dir = true};
  for (const std::string& setting : env) {
    const std::size_t equals = setting.find('=');
    child.env[setting.substr(0, equals)] = setting.substr(equals + 1);
  }
  child.stdin_path = input;
  // ctest runs tests in parallel processes, in one folder: the names carry this one's id.
  const std::string tag = std::to_string(getpid());
  const std::filesystem::path out = dir / (".run." + tag + ".out");
  child.out_path = output.empty() ? out : std::filesystem::path(output);
  child.err_path = dir / (".run." + tag + ".err");
  const child_run::Outcome outcome = child_run::run(child);
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  std::filesystem::remove(child.err_path, ignored);
  return {outcome.signal == 0 ? outcome.status : -1, outcome.out, outcome.err};
}

// The built rdsdecode run in the current directory, and the path of one of its fixture files.
inline const std::string kTool = RDSDECODE_BIN;

inline Run Tool(const std::vector<std::string>& args) {
  return RunIn(std::filesystem::current_path(), kTool, args);
}

inline std::string Fixture(const std::string& name) {
  return (std::filesystem::path(FIXTURES) / name).string();
}

using ScratchDir = station_test::ScratchDir;

}  // namespace rdsdecode::test
