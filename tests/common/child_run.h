// A built program run by a test as a child process: its arguments, environment, standard input
// and working folder set, its standard output and error caught in files, its end awaited.
#pragma once

#include <fcntl.h>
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
#include <string_view>
#include <thread>
#include <vector>

#include "built_program.h"

extern char** environ;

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
  fs::path out_path{};               // where standard output goes in place of .stdout in `dir`
  fs::path err_path{};               // where standard error goes in place of .stderr in `dir`
};

// Sets the variables that preload `library` (a fake at the system-call boundary) into the
// child: in a sanitized build the library comes before the sanitizer's runtime, which must not
// insist on being first.
inline void preload(std::map<std::string, std::string>& env, const std::string& library) {
  std::string asan_options = "verify_asan_link_order=0";
  if (const char* given = std::getenv("ASAN_OPTIONS")) asan_options = given + (":" + asan_options);
  env["LD_PRELOAD"] = library;
  env["ASAN_OPTIONS"] = asan_options;
}

inline fs::path caught_out(const fs::path& dir) { return dir / ".stdout"; }
inline fs::path caught_err(const fs::path& dir) { return dir / ".stderr"; }

inline std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts the child and returns its process id, -1 when it cannot. Everything the child needs is
// made before the fork: the child itself only opens, duplicates and runs (a test may have
// threads, and another thread may hold a lock that the child would wait for for ever).
inline pid_t start(const Child& child) {
  std::vector<std::string> words = built_program::command(child.program, child.args);
  const std::vector<char*> argv = built_program::argv(words);
  std::vector<std::string> settings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string name(text.substr(0, text.find('=')));
    if (child.env.count(name) == 0) settings.emplace_back(text);
  }
  for (const auto& [name, value] : child.env) {
    if (!value.empty()) settings.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  // The files are opened (and emptied) before start returns, so that what the caller reads
  // afterwards is this run's.
  const fs::path out_path = child.out_path.empty() ? caught_out(child.dir) : child.out_path;
  const fs::path err_path = child.err_path.empty() ? caught_err(child.dir) : child.err_path;
  const int in = child.stdin_fd >= 0 ? -1 : open(child.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::string work_dir = child.dir.string();

  const pid_t pid = (child.stdin_fd < 0 && in < 0) || out < 0 || err < 0 ? -1 : fork();
  if (pid != 0) {
    for (const int fd : {in, out, err}) {
      if (fd >= 0) close(fd);
    }
    return pid;
  }
  if (child.in_child) child.in_child();
  if (dup2(child.stdin_fd >= 0 ? child.stdin_fd : in, STDIN_FILENO) < 0) _exit(127);
  if (child.work_in_dir && chdir(work_dir.c_str()) != 0) _exit(127);
  if (dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(127);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// Waits for the child to end; one that has not ended within `limit`, when given, is killed and
// fails the test.
inline Outcome wait_for(pid_t pid, std::optional<std::chrono::seconds> limit = std::nullopt) {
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
  return outcome;
}

// Waits for the child started with output caught in `dir` and gives its outcome; one that has
// not ended within `limit`, when given, is killed and fails the test.
inline Outcome finish(pid_t pid, const fs::path& dir,
                      std::optional<std::chrono::seconds> limit = std::nullopt) {
  Outcome outcome = wait_for(pid, limit);
  EXPECT_TRUE(fs::exists(caught_out(dir)) && fs::exists(caught_err(dir))) << "no output caught";
  outcome.out = text_of(caught_out(dir));
  outcome.err = text_of(caught_err(dir));
  std::error_code ignored;
  fs::remove(caught_out(dir), ignored);
  fs::remove(caught_err(dir), ignored);
  return outcome;
}

// Runs the child to its end (killed and failing the test after `limit`, when given) and gives its
// outcome: what it wrote into files of its own (out_path, err_path), or caught in `dir`.
inline Outcome run(const Child& child, std::optional<std::chrono::seconds> limit = std::nullopt) {
  const pid_t pid = start(child);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << child.program;
    return {};
  }
  Outcome outcome = wait_for(pid, limit);
  const auto take = [](const fs::path& given, const fs::path& caught) {
    const fs::path& path = given.empty() ? caught : given;
    std::error_code ignored;
    const std::string text = fs::is_regular_file(path, ignored) ? text_of(path) : "";
    if (given.empty()) fs::remove(caught, ignored);
    return text;
  };
  outcome.out = take(child.out_path, caught_out(child.dir));
  outcome.err = take(child.err_path, caught_err(child.dir));
  return outcome;
}

}  // namespace child_run
