// What the player's end-to-end tests share: a scratch station folder with the example page
// loaded into the simulated encoder, and the built programs run in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_run.h"

namespace rdsplay::test {

namespace fs = std::filesystem;

// Generous: only a machine that has stopped misses it.
inline constexpr std::chrono::seconds kDeadline{120};

class Station {
 public:
  Station() {
    std::string pattern = (fs::temp_directory_path() / "rdsplay-test-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~Station() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  const fs::path& dir() const { return dir_; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // `program` with `args` in the station folder, its output caught in a folder of its own.
  child_run::Outcome Run(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {},
                         const fs::path& input = "/dev/null") const {
    const pid_t pid = Start(program, args, env, input);
    return Finish(pid, program);
  }
  pid_t Start(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {},
              const fs::path& input = "/dev/null") const {
    const fs::path catcher = dir_ / ("." + fs::path(program).filename().string());
    fs::create_directories(catcher);
    child_run::Child child{program, args, env, catcher};
    child.stdin_path = input;
    child.in_child = [dir = dir_] {
      if (::chdir(dir.c_str()) != 0) _exit(127);
    };
    return child_run::start(child);
  }
  child_run::Outcome Finish(pid_t pid, const std::string& program) const {
    return child_run::finish(pid, dir_ / ("." + fs::path(program).filename().string()), kDeadline);
  }

  // The example page loaded by the loader on the simulated encoder: encoder.eep and vornik.out.
  void Load(const std::string& config = EXAMPLES "/vornik.dat") const {
    fs::copy_file(config, dir_ / "vornik.dat", fs::copy_options::overwrite_existing);
    const auto loaded =
        Run(VORNIK_BIN, {"vornik.dat"}, {{"VORNIK_LINK", "sim"}, {"VORNIK_SIM_CYCLE_MS", "5"}});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
  }

 private:
  fs::path dir_;
};

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The line of a report that starts with `label`, empty when there is none.
inline std::string Line(const std::string& report, const std::string& label) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(label, 0) == 0) return line;
  }
  return {};
}

// Waits for `done` up to the deadline, looking every 10 ms.
inline bool WaitFor(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The block error rate of a report's Sync line, in percent; -1 when it has none.
inline double BlockErrorRate(const std::string& report) {
  const std::string sync = Line(report, "Sync");
  const auto at = sync.find("block error rate ");
  if (at == std::string::npos) return -1;
  return std::atof(sync.c_str() + at + 17);
}

}  // namespace rdsplay::test
