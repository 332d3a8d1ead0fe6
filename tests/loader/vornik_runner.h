// The built vornik, run on fixture files in a scratch directory, on the
// simulated encoder with a short play-out cycle unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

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

struct Outcome {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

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
    const fs::path in = dir_ / ".stdin", out = dir_ / ".stdout", err = dir_ / ".stderr";
    std::ofstream(in, std::ios::binary) << keys;
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv{const_cast<char*>(VORNIK_BIN)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      for (const auto& [name, value] : env) {
        if (value.empty()) {
          unsetenv(name.c_str());
        } else {
          setenv(name.c_str(), value.c_str(), 1);
        }
      }
      for (int signal : ignored_signals) ::signal(signal, SIG_IGN);
      if (file_size_limit) {
        const rlimit limit{*file_size_limit, *file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      }
      if (stdin_fd >= 0) {
        if (dup2(stdin_fd, STDIN_FILENO) < 0) _exit(127);
      } else if (!std::freopen(in.c_str(), "r", stdin)) {
        _exit(127);
      }
      if (chdir(dir_.c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout) ||
          !std::freopen(err.c_str(), "w", stderr)) {
        _exit(127);
      }
      execv(VORNIK_BIN, argv.data());
      _exit(127);
    }
    return pid;
  }

  Outcome finish(pid_t pid) {
    Outcome outcome;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    outcome.out = file_text(dir_ / ".stdout");
    outcome.err = file_text(dir_ / ".stderr");
    for (const char* name : {".stdin", ".stdout", ".stderr"}) fs::remove(dir_ / name);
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
