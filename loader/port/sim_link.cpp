/*
 * Turns port writes into bus levels for an in-process memory, and answers status reads with a
 * ready pulse worked out from the steady clock alone. Page writes stay in eeprom_ until the next
 * status read or close() finds a changed page count and saves the file. Ready edges are not traced
 * as they happen: a changed port value, a status read or close() first brings them up to the
 * present, so that the trace gets them in time order.
 */
#include "port/sim_link.h"

#include <cstdio>
#include <ostream>

#include "port/wiring.h"

namespace vornik {
std::string fault_line(const SerialEeprom::Faults& f) {
  std::string line = "vornik: simulated encoder: " + std::to_string(f.total()) +
                     " bus protocol faults: " + std::to_string(f.data_while_clock_high) +
                     " data changes with the clock high, " + std::to_string(f.start_while_busy) +
                     " starts inside the write cycle, " + std::to_string(f.not_acknowledged) +
                     " bytes not acknowledged, " + std::to_string(f.stop_inside_byte) +
                     " stops inside a byte";
  // Without a timing breach the line ends here, without the count of pages not written.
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
    // A negative block or page means that the breach came before that part of the address, so the
    // block is tested first.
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
        // memory_file_ is declared ahead of eeprom_, so it is already set when this runs.
        SerialEeprom::Memory erased;
        erased.fill(0xFF);
        return memory_file_.empty() ? erased : load_memory(memory_file_);
      }()),
      next_ready_edge_(start_) {
  // The pulse is a twentieth of the cycle in whole nanoseconds: a cycle of 19 ns gives 0, and the
  // ready line would never be set.
  if (pulse_ <= std::chrono::nanoseconds::zero()) throw LinkError("the encoder cycle is too short");
  if (!memory_file_.empty()) remove_stale_saves(memory_file_);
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
  // Set ahead of the work, so that the destructor does not repeat a close() that threw.
  closed_ = true;
  write_data(0, 0);
  if (eeprom_.faults().total() > 0) diagnostics_ << fault_line(eeprom_.faults()) << '\n';
  std::optional<LinkError> failed;
  try {
    keep_changed_memory();
  } catch (const LinkError& e) {
    // Held back so that the trace is still finished; of two failures the first is thrown.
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

void SimLink::keep_changed_memory() {
  // A save that throws leaves saved_pages_ as it was, so the next call tries again.
  if (memory_file_.empty() || eeprom_.pages_written() == saved_pages_) return;
  save_memory(memory_file_, eeprom_.memory());
  saved_pages_ = eeprom_.pages_written();
}

std::uint8_t SimLink::read_status(std::uint16_t) {
  // Saved before the clock is read, so that the level returned is not out of date by the length of
  // the save.
  keep_changed_memory();
  const Clock::time_point now = Clock::now();
  if (trace_) trace_ready_until(now);
  // Not busy and selected, as a printer that is switched on.
  return static_cast<std::uint8_t>(0x90 | (ready_at(now) ? kReadyBit : 0));
}

// With a cycle of 2000 ms the pulse is 100 ms: 4050 ms after the start leaves 50, ready; 4100 ms
// leaves 100, not ready.
bool SimLink::ready_at(Clock::time_point when) const { return (when - start_) % cycle_ < pulse_; }

// Catches up on the edges since the last call: for that cycle a rise at 0, a fall at 100, a rise
// at 2000 ms. An edge exactly at `when` is included, which agrees with ready_at().
void SimLink::trace_ready_until(Clock::time_point when) {
  while (next_ready_edge_ <= when) {
    trace_->ready(next_ready_edge_, ready_after_edge_);
    next_ready_edge_ += ready_after_edge_ ? pulse_ : cycle_ - pulse_;
    ready_after_edge_ = !ready_after_edge_;
  }
}

}  // namespace vornik
