// The built rdsdecode on a long hex log fed through a pipe, as a decoder's
// output would reach it: groups a second and the child's peak memory
// (ru_maxrss), to the summary and to JSON. Prints figures; asserts nothing.
//
//   bench_rdsdecode [GROUPS]   (default 10 000 000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A station's cycle as an encoder plays it: four 0A groups, sixteen 2A
// groups (the A/B flag flips every other cycle) and a clock-time group, with
// a second station every tenth cycle.
std::vector<std::string> Cycle(bool stamped) {
  std::vector<std::string> lines;
  const char* ps = "BENCH FM";
  const char* rt = "Benchmark radio: a long log of groups, as a receiver hears them.";
  char line[96];
  for (int cycle = 0; cycle < 20; ++cycle) {
    const unsigned pi = cycle % 10 == 9 ? 0x2F3C : 0x1A2F;
    const unsigned ab = cycle % 4 < 2 ? 0 : 0x10;
    const auto add = [&](unsigned b2, unsigned b3, unsigned b4) {
      std::snprintf(line, sizeof line, "%04X %04X %04X %04X", pi, b2, b3, b4);
      std::string text = line;
      if (stamped) {
        std::snprintf(line, sizeof line, " 2024-03-01 12:%02d:%02d.%03d", cycle % 60,
                      static_cast<int>(lines.size() % 60), static_cast<int>(lines.size() % 1000));
        text += line;
      }
      lines.push_back(text + "\n");
    };
    for (unsigned s = 0; s < 4; ++s) {
      add(0x0548 | s, s == 0 ? 0xE305 : 0xCDCD,
          static_cast<unsigned char>(ps[2 * s]) << 8 | static_cast<unsigned char>(ps[2 * s + 1]));
    }
    for (unsigned s = 0; s < 16; ++s) {
      add(0x2540 | ab | s,
          static_cast<unsigned char>(rt[4 * s]) << 8 | static_cast<unsigned char>(rt[4 * s + 1]),
          static_cast<unsigned char>(rt[4 * s + 2]) << 8 |
              static_cast<unsigned char>(rt[4 * s + 3]));
    }
    add(0x4541, 0xD7A4, 0xC880);
  }
  return lines;
}

struct Result {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

// rdsdecode with `args`, its standard input the log of `groups` groups
// written as fast as the pipe takes it, its output to /dev/null.
Result Measure(const std::vector<std::string>& args, std::size_t groups, bool stamped) {
  const std::vector<std::string> cycle = Cycle(stamped);
  std::string block;
  while (block.size() < (1 << 20)) {
    for (const std::string& line : cycle) block += line;
  }
  int feed[2];
  if (pipe(feed) != 0) std::exit(1);
  std::fflush(stdout);  // the child must not write this process's buffered figures again
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(feed[0], 0);
    close(feed[0]);
    close(feed[1]);
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    std::vector<char*> argv{const_cast<char*>(RDSDECODE_BIN)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(RDSDECODE_BIN, argv.data());
    _exit(127);
  }
  close(feed[0]);
  // Whole cycles of lines per write; the last write takes what is left.
  std::size_t lines_per_block = 0;
  for (std::size_t at = 0; at < block.size(); at = block.find('\n', at) + 1) ++lines_per_block;
  std::size_t written = 0;
  while (written < groups) {
    std::size_t bytes = block.size();
    std::size_t lines = lines_per_block;
    if (groups - written < lines) {
      lines = groups - written;
      bytes = 0;
      for (std::size_t i = 0; i < lines; ++i) bytes = block.find('\n', bytes) + 1;
    }
    for (std::size_t off = 0; off < bytes;) {
      const ssize_t n = write(feed[1], block.data() + off, bytes - off);
      if (n <= 0) std::exit(1);
      off += static_cast<std::size_t>(n);
    }
    written += lines;
  }
  close(feed[1]);
  Result result;
  int wstatus = 0;
  rusage usage{};
  if (wait4(pid, &wstatus, 0, &usage) == pid && WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.peak_kib = usage.ru_maxrss;
  return result;
}

void Report(const char* what, const Result& r, std::size_t groups) {
  std::printf("%-34s %6.2f s  %10.0f groups/s  peak %6.1f MiB  exit %d\n", what, r.seconds,
              static_cast<double>(groups) / r.seconds, static_cast<double>(r.peak_kib) / 1024.0,
              r.status);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t groups = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  std::printf(
      "rdsdecode on %zu hex groups through a pipe (targets: >= 1 000 000 groups/s to the "
      "summary, peak < 16 MiB)\n",
      groups);
  Report("hex lines -> summary", Measure({"-"}, groups, false), groups);
  Report("hex lines with time -> summary", Measure({"-"}, groups, true), groups);
  Report("hex lines -> JSON", Measure({"--json", "-"}, groups, false), groups);
  Report("hex lines -> summary, --pi=2F3C", Measure({"--pi=2F3C", "-"}, groups, false), groups);
  return 0;
}
