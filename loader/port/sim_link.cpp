#include "port/sim_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "data/whole_file.h"
#include "port/wiring.h"

namespace vornik {
namespace {

std::string reason() { return std::strerror(errno); }

}  // namespace

SerialEeprom::Memory load_memory(const std::filesystem::path& path) {
  SerialEeprom::Memory memory;
  memory.fill(0xFF);
  // Not read through a symbolic link: it would be saved over the link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return memory;
    if (errno == ELOOP) {
      throw LinkError(path.string() +
                      ": is a symbolic link, not a regular file; the encoder "
                      "memory is not kept through one");
    }
    throw LinkError(path.string() + ": cannot read the encoder memory: " + reason());
  }
  // One byte more than the memory holds tells a file that is too long.
  std::array<std::uint8_t, 513> bytes;
  std::size_t got = 0;
  while (got < bytes.size()) {
    // EINTR is not retried: a signal that ends the run came in a read that may never end.
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      const std::string why = reason();
      ::close(fd);
      throw LinkError(path.string() + ": cannot read the encoder memory: " + why);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != memory.size()) {
    throw LinkError(path.string() + ": is not a memory image of exactly 512 bytes");
  }
  std::copy_n(bytes.begin(), memory.size(), memory.begin());
  return memory;
}

void save_memory(const std::filesystem::path& path, const SerialEeprom::Memory& memory) {
  const FileError error = replace_file(
      path.string(), std::string_view(reinterpret_cast<const char*>(memory.data()), memory.size()));
  if (error) throw LinkError(path.string() + ": cannot save the encoder memory: " + error.why());
}

std::string fault_line(const SerialEeprom::Faults& f) {
  std::string line = "vornik: simulated encoder: " + std::to_string(f.total()) +
                     " bus protocol faults: " + std::to_string(f.data_while_clock_high) +
                     " data changes with the clock high, " + std::to_string(f.start_while_busy) +
                     " starts inside the write cycle, " + std::to_string(f.not_acknowledged) +
                     " bytes not acknowledged, " + std::to_string(f.stop_inside_byte) +
                     " stops inside a byte";
  if (f.timing_total() == 0) return line;
  using Timing = SerialEeprom::Timing;
  const auto micros = [](std::chrono::nanoseconds ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f us", static_cast<double>(ns.count()) / 1000.0);
    return std::string(text);
  };
  line += ", " + std::to_string(f.timing_total()) + " timing breaches (";
  const char* separator = "";
  for (int r = 0; r < SerialEeprom::kTimings; ++r) {
    const auto rule = static_cast<Timing>(r);
    const int n = f.timing[static_cast<std::size_t>(r)];
    if (n == 0) continue;
    line += separator + std::to_string(n) + " " + SerialEeprom::name(rule) + " below " +
            micros(SerialEeprom::minimum(rule));
    separator = ", ";
  }
  line += ")";
  if (f.first_timing) {
    const SerialEeprom::TimingBreach& b = *f.first_timing;
    line += ", the first " + std::string(SerialEeprom::name(b.rule)) + " " + micros(b.measured);
    if (b.block < 0) {
      line += " before a control byte";
    } else if (b.page < 0) {
      line += " in block " + std::to_string(b.block) + " before the word address";
    } else {
      line += " in block " + std::to_string(b.block) + " page " + std::to_string(b.page);
    }
  }
  line += ", " + std::to_string(f.pages_mistimed) + " pages not written";
  return line;
}

SimLink::SimLink(std::filesystem::path memory_file, std::chrono::nanoseconds cycle,
                 std::unique_ptr<VcdTrace> trace, std::ostream& diagnostics)
    : memory_file_(std::move(memory_file)),
      cycle_(cycle),
      pulse_(cycle / 20),
      trace_(std::move(trace)),
      diagnostics_(diagnostics),
      start_(Clock::now()),
      eeprom_([this] {
        SerialEeprom::Memory erased;
        erased.fill(0xFF);
        return memory_file_.empty() ? erased : load_memory(memory_file_);
      }()),
      next_ready_edge_(start_) {
  if (pulse_ <= std::chrono::nanoseconds::zero()) throw LinkError("the encoder cycle is too short");
  if (!memory_file_.empty()) remove_stale_temporaries(memory_file_.string());
}

SimLink::~SimLink() {
  if (closed_) return;
  try {
    close();
  } catch (const LinkError& e) {
    diagnostics_ << "vornik: " << e.what() << '\n';
  }
}

void SimLink::close() {
  if (closed_) return;
  closed_ = true;
  write_data(0, 0);
  if (eeprom_.faults().total() > 0) diagnostics_ << fault_line(eeprom_.faults()) << '\n';
  std::optional<LinkError> failed;
  try {
    if (!memory_file_.empty() && eeprom_.written()) save_memory(memory_file_, eeprom_.memory());
  } catch (const LinkError& e) {
    failed = e;
  }
  if (trace_) {
    const Clock::time_point now = Clock::now();
    trace_ready_until(now);
    try {
      trace_->finish(now);
    } catch (const LinkError& e) {
      if (!failed) failed = e;
    }
  }
  if (failed) throw *failed;
}

void SimLink::write_data(std::uint16_t, std::uint8_t value) {
  if (value == data_) return;
  data_ = value;
  const Clock::time_point now = Clock::now();
  const BusLines lines = bus_lines(value);
  eeprom_.drive(now, lines.clock, lines.data);
  if (trace_) {
    trace_ready_until(now);
    trace_->bus(now, eeprom_.scl(), eeprom_.sda());
  }
}

std::uint8_t SimLink::read_status(std::uint16_t) {
  const Clock::time_point now = Clock::now();
  if (trace_) trace_ready_until(now);
  // Not busy and selected, as a printer that is switched on.
  return static_cast<std::uint8_t>(0x90 | (ready_at(now) ? kReadyBit : 0));
}

bool SimLink::ready_at(Clock::time_point when) const { return (when - start_) % cycle_ < pulse_; }

void SimLink::trace_ready_until(Clock::time_point when) {
  while (next_ready_edge_ <= when) {
    trace_->ready(next_ready_edge_, ready_after_edge_);
    next_ready_edge_ += ready_after_edge_ ? pulse_ : cycle_ - pulse_;
    ready_after_edge_ = !ready_after_edge_;
  }
}

}  // namespace vornik
