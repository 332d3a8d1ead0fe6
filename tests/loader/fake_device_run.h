// The built vornik on a fake device preloaded into it (the parallel port of tests/fakeport, the
// GPIO chip of tests/fakegpio): the device's folder in the scratch directory, the device's log
// read back with its data writes, the memory the encoder on it keeps, and runs that are given a
// minute.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "vornik_runner.h"

namespace vornik {

// A fake device's log: its lines, and where the data writes are in it.
struct DeviceLog {
  std::vector<std::string> lines;
  std::vector<int> writes;            // the port values written
  std::vector<std::size_t> write_at;  // index in `lines` of each write

  std::size_t index_of(const std::string& line) const {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == line) return i;
    }
    return std::string::npos;
  }
  std::size_t last_index_of(const std::string& line) const {
    for (std::size_t i = lines.size(); i-- > 0;) {
      if (lines[i] == line) return i;
    }
    return std::string::npos;
  }
  std::size_t count_starting(const std::string& prefix) const {
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
  }
};

// The port value of a write in a line of the device's log; none for another line.
using WriteValue = std::function<std::optional<int>(const std::string& line)>;

inline DeviceLog read_device_log(const fs::path& path, const WriteValue& write_value) {
  DeviceLog log;
  std::istringstream in(fs::exists(path) ? file_text(path) : "");
  std::string line;
  while (std::getline(in, line)) {
    if (const std::optional<int> value = write_value(line)) {
      log.write_at.push_back(log.lines.size());
      log.writes.push_back(*value);
    }
    log.lines.push_back(line);
  }
  return log;
}

class FakeDeviceRun : public VornikRun {
 protected:
  // The device's folder `folder` in the scratch directory; its log's writes read by
  // `write_value`.
  FakeDeviceRun(const std::string& folder, WriteValue write_value)
      : device_(dir_ / folder), write_value_(std::move(write_value)) {}

  // The variables of a run on the device: `variables`, and the library preloaded.
  void use_device(const std::string& library, std::map<std::string, std::string> variables) {
    env = std::move(variables);
    child_run::preload(env, library);
  }

  // finish(), but a run that has not ended after a minute is killed and fails.
  Outcome finish_soon(pid_t pid) { return finish(pid, std::chrono::seconds(60)); }

  Outcome run_soon(const std::vector<std::string>& args, const std::string& keys = "") {
    return finish_soon(start(args, keys));
  }

  // run_soon() with `variables` set for this run only.
  Outcome run_soon_with(const std::map<std::string, std::string>& variables,
                        const std::vector<std::string>& args) {
    const auto saved = env;
    for (const auto& [name, value] : variables) env[name] = value;
    const Outcome outcome = run_soon(args);
    env = saved;
    return outcome;
  }

  DeviceLog log() const { return read_device_log(device_ / "log", write_value_); }
  std::string memory() const {
    return fs::exists(device_ / "memory.eep") ? file_text(device_ / "memory.eep") : "";
  }
  // Forgets the log and the memory of the runs before.
  void clear() {
    fs::remove(device_ / "log");
    fs::remove(device_ / "memory.eep");
  }

  const fs::path device_;

 private:
  WriteValue write_value_;
};

}  // namespace vornik
