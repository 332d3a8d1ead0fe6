#include "play.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "common/ending_signals.h"
#include "common/file_descriptor.h"
#include "output.h"

namespace rdsplay {
namespace {

constexpr std::size_t kChunk = 2048;  // samples written at a time: about 10 ms

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Notice of a new file under the memory's name: the loader replaces it by a rename, another
// writer may write it in place; either way the file is read once it is complete.
class MemoryWatch {
 public:
  explicit MemoryWatch(const std::string& path) {
    const std::filesystem::path p(path);
    name_ = p.filename().string();
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
    fd_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (fd_.valid() &&
        inotify_add_watch(fd_.get(), folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
      error_ = std::string("cannot watch its folder: ") + std::strerror(errno);
    } else if (!fd_.valid()) {
      error_ = std::string("cannot watch it: ") + std::strerror(errno);
    }
  }
  const std::string& error() const { return error_; }
  int fd() const { return fd_.get(); }

  // Whether the memory's file was completed since the last call.
  bool Changed() {
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    while (true) {
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name_ == event->name) changed = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return changed;
  }

 private:
  std::string name_;
  std::string error_;
  station::FileDescriptor fd_;
};

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Bits per second times two, a whole number.
constexpr std::uint64_t kHalfBitsPerSecond = 2375;

}  // namespace

unsigned CycleSource::Next() {
  if (at_ % kBitsPerGroup == 0 && waiting_) {
    cycle_ = *waiting_;
    waiting_.reset();
    switched_at_ = at_ / kBitsPerGroup;
  }
  const unsigned bit = cycle_[static_cast<std::size_t>(at_)];
  at_ = (at_ + 1) % kCycleBits;
  return bit;
}

std::string GroupName(int group) {
  return group < kPsGroups ? "PS group " + std::to_string(group)
                           : "RT group " + std::to_string(group - kPsGroups);
}

int Play(const PlayOptions& options, std::ostream& err) {
  const MemoryRead first = ReadMemory(options.memory);
  if (!first.cycle) {
    err << "rdsplay: " << options.memory << ": " << first.error << "\n";
    return kExitFailed;
  }
  if (!options.output.empty() && options.output != "-" &&
      SameFile(options.output, options.memory)) {
    err << "rdsplay: " << options.output << ": is the memory itself; not written\n";
    return kExitFailed;
  }
  std::unique_ptr<MemoryWatch> watch;
  if (options.follow) {
    watch = std::make_unique<MemoryWatch>(options.memory);
    if (!watch->error().empty()) {
      err << "rdsplay: " << options.memory << ": " << watch->error() << "\n";
      return kExitFailed;
    }
  }
  // The signals that end a run arrive on a descriptor, so that the output is completed first.
  station::EndingSignals signals;
  std::string error;
  std::unique_ptr<Sink> sink = options.device.empty()
                                   ? OpenFileSink(options.output, options.rate, error)
                                   : OpenDeviceSink(options.device, options.rate, error);
  const std::string sink_name = options.device.empty()
                                    ? (options.output == "-" ? "standard output" : options.output)
                                    : options.device;
  if (!sink) {
    err << "rdsplay: " << sink_name << ": " << error << "\n";
    return kExitFailed;
  }

  CycleSource source(*first.cycle);
  Modulator modulator(options.rate, options.levels, [&source] { return source.Next(); });
  std::optional<std::uint64_t> total;
  if (options.seconds)
    total = static_cast<std::uint64_t>(std::llround(*options.seconds * options.rate));
  if (options.cycles) {
    // A cycle is 2080 bits of 2 * rate / 2375 samples each.
    total = (*options.cycles * kCycleBits * 2ull * options.rate + kHalfBitsPerSecond / 2) /
            kHalfBitsPerSecond;
  }
  // A live signal into a file or a pipe keeps the pace of its rate; a device keeps its own.
  const bool pace = options.follow && !sink->paced();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::int16_t> samples(kChunk);
  int ended_by = 0;
  bool ok = true;
  while (!total || modulator.samples() < *total) {
    const std::size_t count = total ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                          kChunk, *total - modulator.samples()))
                                    : kChunk;
    modulator.Render(samples.data(), count);
    if (const auto group = source.TakeSwitch()) {
      err << "rdsplay: " << Now() << " " << options.memory << ": new memory, playing from "
          << GroupName(*group) << "\n";
    }
    if (!sink->Write(samples.data(), count)) {
      ok = sink->reader_gone();
      if (!ok) err << "rdsplay: " << sink_name << ": " << sink->error() << "\n";
      break;
    }
    int wait_ms = 0;
    if (pace) {
      const auto due =
          start + std::chrono::microseconds(modulator.samples() * 1000000 / options.rate);
      wait_ms = static_cast<int>(std::max<long long>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(due -
                                                                   std::chrono::steady_clock::now())
                 .count()));
    }
    do {
      pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {watch ? watch->fd() : -1, POLLIN, 0}};
      const auto before = std::chrono::steady_clock::now();
      ::poll(fds, 2, wait_ms);
      if ((ended_by = signals.Taken()) != 0) break;
      if (watch && watch->Changed()) {
        const MemoryRead next = ReadMemory(options.memory);
        if (!next.cycle) {
          err << "rdsplay: " << Now() << " " << options.memory << ": " << next.error
              << "; the last whole memory plays on\n";
        } else if (*next.cycle != source.playing() || source.waiting()) {
          source.Offer(*next.cycle);
        }
      }
      wait_ms -= static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - before)
                                      .count());
    } while (wait_ms > 0);
    if (ended_by) break;
  }
  if (!sink->Close() && ok) {
    err << "rdsplay: " << sink_name << ": " << sink->error() << "\n";
    ok = false;
  }
  if (ended_by) signals.EndBy(ended_by);
  return ok ? kExitGood : kExitFailed;
}

}  // namespace rdsplay
