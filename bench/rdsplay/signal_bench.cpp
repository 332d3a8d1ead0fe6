// The signal's figures: the built rdsplay's speed at 192 kHz (seconds of signal per second of
// processor, into raw samples and into a FLAC file), the built rdsdecode's speed on that
// signal (--input=mpx), and its block error rate against the signal-to-noise ratio, the
// carrier from the subcarrier alone and from the pilot. Prints figures; asserts nothing.
//
//   bench_rdsplay [SECONDS]   (of signal for the speeds, default 300)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Handed to posix_spawn, so the children see the VORNIK_ variables that main sets with setenv.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Ran {
  // The child's exit code; -1 when it could not be started or was ended by a signal.
  int status = -1;
  double cpu_seconds = 0;  // user and system time of the child
  std::string out;
};

// `program` with `args` in `dir`, its standard output into `out` (read back unless /dev/null).
Ran RunIn(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
          const std::string& out = "") {
  // Runs without an `out` of their own share bench.out, each truncating what the last one left, so
  // the text must be copied into Ran before the next run.
  const fs::path out_path = out.empty() ? dir / "bench.out" : fs::path(out);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // File actions take effect in the order they were added: the output is opened before the change
  // of directory, so a relative `out` would count from the caller's directory, while relative
  // names in `args` count from `dir`.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  Ran ran;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    return ran;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child; getrusage(RUSAGE_CHILDREN) would add up all children
  // waited for so far.
  wait4(pid, &status, 0, &usage);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Whole seconds and microseconds are summed apart: 1.20 s user and 0.05 s system give 1 + 250000
  // / 1e6 = 1.25.
  ran.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (out.empty()) {
    std::ifstream in(out_path);
    std::ostringstream text;
    text << in.rdbuf();
    ran.out = text.str();
  }
  return ran;
}

// "block error rate 0.25% (1 of 400 blocks in sync)" of a report's Sync line.
std::string ErrorRate(const std::string& report) {
  // An empty report, as from a program that could not be started, also ends up as "no sync".
  const auto at = report.find("block error rate ");
  if (at == std::string::npos) return "no sync";
  const auto end = report.find(')', at);
  // 17 is the length of the phrase with its trailing space, and the count keeps the closing
  // bracket: with the phrase at 0 and ')' at 47, the 31 characters from 17 on are taken.
  return report.substr(at + 17, end - at - 16);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
  std::string pattern = (fs::temp_directory_path() / "bench-rdsplay-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  fs::copy_file(EXAMPLES "/vornik.dat", dir / "vornik.dat");
  ::setenv("VORNIK_LINK", "sim", 1);
  ::setenv("VORNIK_SIM_CYCLE_MS", "5", 1);
  // Has to come first and succeed: the later runs play encoder.eep, which this load leaves in
  // `dir`.
  if (RunIn(dir, VORNIK_BIN, {"vornik.dat"}).status != 0) {
    std::fprintf(stderr, "bench_rdsplay: the loader did not load the example page\n");
    return 1;
  }
  const std::string length = "--seconds=" + std::to_string(seconds);
  std::printf("rdsplay at 192 kHz, %d s of signal (target: 200 times real time or more)\n",
              seconds);
  // The samples go to /dev/null, so storing them costs next to nothing. 300 s of signal in 1.5 s
  // of processor time print as 200 times real time.
  const Ran raw = RunIn(dir, RDSPLAY_BIN, {length, "-o", "-", "encoder.eep"}, "/dev/null");
  std::printf("  raw samples    %6.2f s of processor, %7.0f times real time\n", raw.cpu_seconds,
              seconds / raw.cpu_seconds);
  const Ran flac = RunIn(dir, RDSPLAY_BIN, {length, "-o", "air.flac", "encoder.eep"});
  std::printf("  FLAC file      %6.2f s of processor, %7.0f times real time\n", flac.cpu_seconds,
              seconds / flac.cpu_seconds);
  fs::remove(dir / "air.flac");

  std::printf("rdsdecode --input=mpx at 192 kHz, %d s of signal (target: 50 times real time)\n",
              seconds);
  // Both carrier modes decode this one signal, so their figures compare like with like; the pilot
  // is there for the second mode. Making the signal is not part of the printed time.
  RunIn(dir, RDSPLAY_BIN, {length, "--pilot=0.1", "--level=0.4", "-o", "air.raw", "encoder.eep"});
  for (const char* carrier : {"free", "pilot"}) {
    const Ran decoded =
        RunIn(dir, RDSDECODE_BIN,
              {"--input=mpx", "--rate=192000", std::string("--carrier=") + carrier, "air.raw"});
    std::printf("  carrier %-6s %6.2f s of processor, %7.0f times real time, block error rate %s\n",
                carrier, decoded.cpu_seconds, seconds / decoded.cpu_seconds,
                ErrorRate(decoded.out).c_str());
  }
  fs::remove(dir / "air.raw");

  std::printf(
      "block error rate against the signal-to-noise ratio (the subcarrier's power over\n"
      "the noise's in its 4750 Hz band), 192 kHz, 60 cycles (105 s) each\n");
  std::printf("  %-8s  %-36s  %-36s\n", "SNR", "carrier from the subcarrier",
              "carrier from the pilot (pilot 0.1)");
  for (const char* snr : {"clean", "20", "10", "6", "3", "0"}) {
    std::vector<std::string> play{"--cycles=60", "--level=0.3", "--pilot=0.1",
                                  "-o",          "noisy.raw",   "encoder.eep"};
    // "clean" is no number for --snr: that row leaves the option out and so plays without
    // requested noise.
    if (std::string(snr) != "clean") play.insert(play.begin(), std::string("--snr=") + snr);
    RunIn(dir, RDSPLAY_BIN, play);
    std::string rates[2];
    int i = 0;
    // The order must match the table's heading: rates[0] is the subcarrier column, rates[1] the
    // pilot column.
    for (const char* carrier : {"free", "pilot"}) {
      rates[i++] = ErrorRate(
          RunIn(dir, RDSDECODE_BIN,
                {"--input=mpx", "--rate=192000", std::string("--carrier=") + carrier, "noisy.raw"})
              .out);
    }
    // Only "clean" begins with 'c'; the numeric rows get " dB".
    std::printf("  %-8s  %-36s  %-36s\n", (std::string(snr) + (snr[0] == 'c' ? "" : " dB")).c_str(),
                rates[0].c_str(), rates[1].c_str());
  }
  fs::remove_all(dir);
  return 0;
}
