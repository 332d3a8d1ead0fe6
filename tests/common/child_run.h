// A built program run by a test as a child process: its arguments, environment, standard input
// and working folder set, its standard output and error caught in files, its end awaited.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "built_program.h"

namespace child_run {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct Child {
  std::string program{};
  std::vector<std::string> args{};
  std::map<std::string, std::string> env{};  // set for the run; an empty value unsets the variable
  fs::path dir{};                            // .stdout and .stderr here catch the output
  bool work_in_dir = false;                  // the run's working folder is `dir`
  fs::path stdin_path = "/dev/null";
  int stdin_fd = -1;                 // standard input in place of stdin_path when given
  std::function<void()> in_child{};  // the last settings, made in the child before it runs
};

inline fs::path caught_out(const fs::path& dir) { return dir / ".stdout"; }
inline fs::path caught_err(const fs::path& dir) { return dir / ".stderr"; }

inline std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts the child and returns its process id.
inline pid_t start(const Child& child) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::vector<std::string> words = built_program::command(child.program, child.args);
  const std::vector<char*> argv = built_program::argv(words);
  for (const auto& [name, value] : child.env) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  if (child.in_child) child.in_child();
  if (child.stdin_fd >= 0) {
    if (dup2(child.stdin_fd, STDIN_FILENO) < 0) _exit(127);
  } else if (!std::freopen(child.stdin_path.c_str(), "r", stdin)) {
    _exit(127);
  }
  if ((child.work_in_dir && chdir(child.dir.c_str()) != 0) ||
      !std::freopen(caught_out(child.dir).c_str(), "w", stdout) ||
      !std::freopen(caught_err(child.dir).c_str(), "w", stderr)) {
    _exit(127);
  }
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits for the child started with output caught in `dir` and gives its outcome; one that has
// not ended within `limit`, when given, is killed and fails the test.
inline Outcome finish(pid_t pid, const fs::path& dir,
                      std::optional<std::chrono::seconds> limit = std::nullopt) {
  int status = 0;
  if (limit) {
    const auto give_up = std::chrono::steady_clock::now() + *limit;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "the child " << pid << " did not end";
        kill(pid, SIGKILL);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ended, pid);
  } else {
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
  }
  Outcome outcome;
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  EXPECT_TRUE(fs::exists(caught_out(dir)) && fs::exists(caught_err(dir))) << "no output caught";
  outcome.out = text_of(caught_out(dir));
  outcome.err = text_of(caught_err(dir));
  std::error_code ignored;
  fs::remove(caught_out(dir), ignored);
  fs::remove(caught_err(dir), ignored);
  return outcome;
}

}  // namespace child_run
