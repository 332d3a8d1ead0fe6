// The simulated encoder: its memory on the bus of the data register and its
// ready line on the paper-end status bit, in process, so that the loader runs
// end to end without hardware. It answers at any port address and printer
// number.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "port/eeprom.h"
#include "port/encoder_file.h"
#include "port/link.h"
#include "port/vcd.h"

namespace vornik {

// The encoder plays its memory out as 20 groups of 104 bits at the RDS rate of
// 1187.5 bit/s (IEC 62106): one cycle of about 1.75 s.
inline constexpr std::chrono::nanoseconds kEncoderCycle{2080LL * 1'000'000'000LL * 2 / 2375};

// The one line that reports protocol faults, without a line end.
std::string fault_line(const SerialEeprom::Faults& faults);

class SimLink final : public Link {
 public:
  using Clock = std::chrono::steady_clock;

  // `memory_file` empty: the memory starts erased and is not kept. `cycle` is
  // the length of one play-out cycle. `diagnostics` receives the fault line
  // and a failure to save the memory.
  SimLink(std::filesystem::path memory_file, std::chrono::nanoseconds cycle,
          std::unique_ptr<VcdTrace> trace, std::ostream& diagnostics);
  // Leaves the bus idle, reports faults, and keeps the memory if it was
  // written; close() unless that was done.
  ~SimLink() override;
  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;

  // From now on the lines go into `trace` (in place of the one given before).
  void trace_to(std::unique_ptr<VcdTrace> trace) { trace_ = std::move(trace); }

  void write_data(std::uint16_t port, std::uint8_t value) override;
  // A look at the ready line after a pass first keeps the memory that pass
  // wrote: the encoder plays it until the next pass (the clock-time pass's
  // memory for one cycle), and so does a player that follows the file.
  std::uint8_t read_status(std::uint16_t printer) override;
  // A quarter of the pulse, so that the short cycles of the tests are not missed.
  std::chrono::nanoseconds ready_read_interval() const override {
    return std::min<std::chrono::nanoseconds>(pulse_ / 4, std::chrono::milliseconds(1));
  }
  // Saves the memory (unless nothing changed it since the last save) and ends
  // the trace. Throws LinkError when the memory cannot be saved or the trace
  // not written.
  void close() override;

  const SerialEeprom& eeprom() const { return eeprom_; }
  // The ready line: set while the first group of a cycle plays out, the
  // first cycle starting when the link was made.
  bool ready_at(Clock::time_point when) const;
  Clock::time_point start() const { return start_; }

 private:
  void trace_ready_until(Clock::time_point when);
  // Saves the memory file when page writes changed the memory since the last save.
  void keep_changed_memory();

  std::filesystem::path memory_file_;
  std::chrono::nanoseconds cycle_;
  std::chrono::nanoseconds pulse_;
  std::unique_ptr<VcdTrace> trace_;
  std::ostream& diagnostics_;
  Clock::time_point start_;
  SerialEeprom eeprom_;
  std::uint8_t data_ = 0;
  Clock::time_point next_ready_edge_;
  bool ready_after_edge_ = true;
  bool closed_ = false;
  int saved_pages_ = 0;  // pages_written() at the last save
};

}  // namespace vornik
