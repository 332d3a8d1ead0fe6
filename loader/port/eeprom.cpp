#include "port/eeprom.h"

namespace vornik {

using namespace std::chrono_literals;

std::chrono::nanoseconds SerialEeprom::minimum(Timing rule) {
  switch (rule) {
    case Timing::clock_high:
    case Timing::start_hold:
    case Timing::stop_setup:
      return 4000ns;
    case Timing::clock_low:
    case Timing::start_setup:
    case Timing::bus_free:
      return 4700ns;
  }
  return 0ns;
}

const char* SerialEeprom::name(Timing rule) {
  switch (rule) {
    case Timing::clock_high:
      return "clock high";
    case Timing::clock_low:
      return "clock low";
    case Timing::start_setup:
      return "start set-up";
    case Timing::start_hold:
      return "start hold";
    case Timing::stop_setup:
      return "stop set-up";
    case Timing::bus_free:
      return "bus free";
  }
  return "";
}

void SerialEeprom::drive(Clock::time_point when, bool scl, bool sda) {
  const bool was_scl = scl_;
  const bool was_sda = this->sda();
  scl_ = scl;
  sda_master_ = sda;
  const bool clock_changed = scl != was_scl;
  // Compares the level on the wire, not the master's output: while the memory pulls data low to
  // acknowledge, the master can move its own side without making a start or a stop.
  const bool data_changed = this->sda() != was_sda;
  if (!clock_changed && !data_changed) return;
  if (clock_changed) {
    // Edges inside the write cycle are not checked, but their times are still kept, so that the
    // first start after it is measured from the latest clock rise.
    if (when >= busy_until_) check_clock_edge(when, scl);
    (scl ? clock_rose_ : clock_fell_) = when;
  }

  if (clock_changed && data_changed) {
    // Which wire moved first is left to chance on a real bus.
    if (in_transfer() && when >= busy_until_) fault(Protocol::data_while_clock_high, when);
  } else if (data_changed) {
    if (!scl) return;  // data may change freely while the clock is low
    if (this->sda()) {
      stop(when);
    } else {
      start(when);
    }
    return;
  }
  if (when < busy_until_) return;  // inside the write cycle the memory ignores the bus
  if (scl) {
    clock_rise(when);
  } else {
    clock_fall();
  }
}

void SerialEeprom::start(Clock::time_point when) {
  // phase_ stays idle after a refused start, so its bytes are ignored even once the write cycle
  // has ended, until another start comes.
  if (when < busy_until_) {
    fault(Protocol::start_while_busy, when);
    return;
  }
  if (in_transfer() && !at_byte_boundary()) fault(Protocol::data_while_clock_high, when);
  // A start, repeated or not, drops a page write that was not ended by a stop.
  phase_ = Phase::control;
  ack_ = Ack::none;
  ack_low_ = false;
  bits_ = 0;
  shift_ = 0;
  mistimed_ = false;
  first_breach_here_ = false;
  transfer_block_ = -1;
  transfer_page_ = -1;
  transfer_began_ = when;
  // Both checks must follow the resets above: a breach here belongs to the new transfer, and
  // clearing mistimed_ afterwards would let its page be written.
  check(Timing::start_setup, clock_rose_, when);
  check(Timing::bus_free, stopped_, when);
  started_ = when;
  start_hold_open_ = true;
}

void SerialEeprom::stop(Clock::time_point when) {
  if (when < busy_until_) return;
  stopped_ = when;
  const Phase phase = phase_;
  if (phase == Phase::idle || phase == Phase::ignore) {
    phase_ = Phase::idle;
    return;
  }
  check(Timing::stop_setup, clock_rose_, when);
  phase_ = Phase::idle;
  if (!at_byte_boundary()) {
    fault(Protocol::stop_inside_byte, when);
    ack_ = Ack::none;
    ack_low_ = false;
    bits_ = 0;
    return;  // a broken transfer is not written
  }
  if (phase != Phase::data) return;
  if (mistimed_) {
    ++faults_.pages_mistimed;
    return;
  }
  bool any = false;
  for (int i = 0; i < 16; ++i) {
    if (latched_[i] < 0) continue;
    memory_[block_ * 256 + page_base_ + i] = static_cast<std::uint8_t>(latched_[i]);
    any = true;
  }
  if (any) {
    written_ = true;
    ++pages_written_;
    busy_until_ = when + kWriteCycle;
  }
}

void SerialEeprom::check_clock_edge(Clock::time_point when, bool rising) {
  if (!in_transfer()) return;
  if (rising) {
    check(Timing::clock_low, clock_fell_, when);
    return;
  }
  check(Timing::clock_high, clock_rose_, when);
  if (start_hold_open_) check(Timing::start_hold, started_, when);
  start_hold_open_ = false;
}

void SerialEeprom::check(Timing rule, const std::optional<Clock::time_point>& since,
                         Clock::time_point when) {
  // An edge not seen yet gives nothing to measure, and a time equal to the minimum passes: 4700 ns
  // of clock low is accepted, 4699 ns is a breach.
  if (!since || when - *since >= minimum(rule)) return;
  ++faults_.timing[static_cast<std::size_t>(rule)];
  mistimed_ = true;
  std::optional<Breach>& first = faults_.first_of_timing[static_cast<std::size_t>(rule)];
  if (!first) first = Breach{when, when - *since, transfer_block_, transfer_page_};
  if (!faults_.first_timing) {
    faults_.first_timing = TimingBreach{rule, when - *since, transfer_block_, transfer_page_};
    first_breach_here_ = true;
  }
}

// Unlike check(), this leaves mistimed_ alone: a protocol fault by itself does not mark the page
// as unwritable.
void SerialEeprom::fault(Protocol kind, Clock::time_point when) {
  // The counter of each kind, in the order of Protocol.
  static constexpr std::array<int Faults::*, kProtocols> kCounters = {
      &Faults::data_while_clock_high, &Faults::start_while_busy, &Faults::not_acknowledged,
      &Faults::stop_inside_byte};
  ++(faults_.*kCounters[static_cast<std::size_t>(kind)]);
  std::optional<Breach>& first = faults_.first_protocol[static_cast<std::size_t>(kind)];
  if (!first) first = Breach{when, {}, transfer_block_, transfer_page_};
}

void SerialEeprom::name_transfer_in_first_breaches() {
  const auto name = [this](std::optional<Breach>& breach) {
    if (!breach || breach->when < transfer_began_) return;
    breach->block = transfer_block_;
    breach->page = transfer_page_;
  };
  for (auto& breach : faults_.first_protocol) name(breach);
  for (auto& breach : faults_.first_of_timing) name(breach);
  // A TimingBreach holds no time to compare with transfer_began_, so this flag tells whether it
  // belongs to the current transfer.
  if (first_breach_here_) {
    faults_.first_timing->block = transfer_block_;
    faults_.first_timing->page = transfer_page_;
  }
}

void SerialEeprom::clock_rise(Clock::time_point when) {
  if (!in_transfer()) return;
  switch (ack_) {
    case Ack::none:
      // Data is sampled on the rising clock edge, most significant bit first.
      shift_ = static_cast<std::uint8_t>((shift_ << 1) | (sda() ? 1 : 0));
      if (++bits_ == 8) byte_received(when);
      break;
    case Ack::slot:
      ack_ = Ack::clocked;
      break;
    case Ack::pending:
    case Ack::clocked:
      break;
  }
}

// The fall after the eighth bit opens the acknowledge slot, where data goes low if acking_ is set;
// the fall after the ninth clock releases it and clears the shift state for the next byte. A
// refused byte leaves data high and sends the rest of the transfer to Phase::ignore.
void SerialEeprom::clock_fall() {
  if (!in_transfer()) return;
  switch (ack_) {
    case Ack::pending:
      ack_ = Ack::slot;
      ack_low_ = acking_;
      break;
    case Ack::clocked:
      ack_ = Ack::none;
      ack_low_ = false;
      bits_ = 0;
      shift_ = 0;
      if (!acking_) phase_ = Phase::ignore;
      break;
    case Ack::none:
    case Ack::slot:
      break;
  }
}

void SerialEeprom::byte_received(Clock::time_point when) {
  ack_ = Ack::pending;
  acking_ = true;
  switch (phase_) {
    case Phase::control:
      // 1010, two chip-select bits (pins tied low), block bit, 0 for a write.
      if ((shift_ & 0xFD) == 0xA0) {
        block_ = (shift_ >> 1) & 1;
        transfer_block_ = block_;
        name_transfer_in_first_breaches();
        phase_ = Phase::address;
      } else {
        acking_ = false;
        fault(Protocol::not_acknowledged, when);
      }
      break;
    case Phase::address:
      // Address 0x3C gives page base 0x30, offset 12 and page 3; five data bytes then fill offsets
      // 12, 13, 14, 15 and 0.
      page_base_ = shift_ & 0xF0;
      offset_ = shift_ & 0x0F;
      transfer_page_ = page_base_ / 16;
      name_transfer_in_first_breaches();
      latched_.fill(-1);
      phase_ = Phase::data;
      break;
    case Phase::data:
      latched_[offset_] = shift_;
      offset_ = (offset_ + 1) & 0x0F;  // the address counter wraps inside the page
      break;
    case Phase::idle:
    case Phase::ignore:
      break;
  }
}

}  // namespace vornik
