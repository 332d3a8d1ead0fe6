// The built vornik, run on fixture files in a scratch directory, on the
// simulated encoder with a short play-out cycle unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "child_run.h"
#include "link_fakes.h"

namespace vornik {

namespace fs = std::filesystem;

inline std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Console text with the batch count after "Checking CPU speed... " as N: the
// count depends on the machine.
inline std::string without_count(const std::string& out) {
  return std::regex_replace(out, std::regex("(Checking CPU speed\\.\\.\\. )[0-9]+"), "$1N");
}

using child_run::Outcome;

class VornikRun : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()) << "no scratch directory"; }

  // Copies a fixture into the scratch directory under `name`.
  void put(const std::string& fixture, const std::string& name) {
    fs::copy_file(fs::path(FIXTURES) / fixture, dir_ / name);
  }

  // Variables set for the run (an empty value unsets the variable).
  std::map<std::string, std::string> env = {
      {"VORNIK_LINK", "sim"}, {"VORNIK_SIM_CYCLE_MS", "5"}, {"VORNIK_TRACE", ""}};

  // Signals that the run inherits as ignored, as from nohup.
  std::vector<int> ignored_signals;

  // The largest file the run may write, as from "ulimit -f"; none when empty.
  std::optional<rlim_t> file_size_limit;

  // Starts vornik in the scratch directory with these arguments, standard
  // input from the bytes `keys`, and returns its process id; `stdin_fd`, when
  // given, is used as standard input instead.
  pid_t start(const std::vector<std::string>& args, const std::string& keys = "",
              int stdin_fd = -1) {
    std::ofstream(dir_ / ".stdin", std::ios::binary) << keys;
    return child_run::start({.program = VORNIK_BIN,
                             .args = args,
                             .env = env,
                             .dir = dir_,
                             .work_in_dir = true,
                             .stdin_path = dir_ / ".stdin",
                             .stdin_fd = stdin_fd,
                             .in_child = [this] {
                               for (int signal : ignored_signals) ::signal(signal, SIG_IGN);
                               if (file_size_limit) {
                                 const rlimit limit{*file_size_limit, *file_size_limit};
                                 if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
                               }
                             }});
  }

  // The outcome of the run `pid`; one that has not ended within `limit`, when given, is killed
  // and fails the test.
  Outcome finish(pid_t pid, std::optional<std::chrono::seconds> limit = std::nullopt) {
    Outcome outcome = child_run::finish(pid, dir_, limit);
    fs::remove(dir_ / ".stdin");
    return outcome;
  }

  Outcome run(const std::vector<std::string>& args, const std::string& keys = "") {
    return finish(start(args, keys));
  }

  std::string expected(const std::string& name) {
    return file_text(fs::path(FIXTURES) / "expected" / name);
  }

  ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

}  // namespace vornik
