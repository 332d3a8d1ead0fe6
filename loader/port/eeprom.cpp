#include "port/eeprom.h"

namespace vornik {

void SerialEeprom::drive(Clock::time_point when, bool scl, bool sda) {
  const bool was_scl = scl_;
  const bool was_sda = this->sda();
  scl_ = scl;
  sda_master_ = sda;
  const bool clock_changed = scl != was_scl;
  const bool data_changed = this->sda() != was_sda;
  if (!clock_changed && !data_changed) return;

  if (clock_changed && data_changed) {
    // Which wire moved first is left to chance on a real bus.
    if (in_transfer() && when >= busy_until_) ++faults_.data_while_clock_high;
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
    clock_rise();
  } else {
    clock_fall();
  }
}

void SerialEeprom::start(Clock::time_point when) {
  if (when < busy_until_) {
    ++faults_.start_while_busy;
    return;
  }
  if (in_transfer() && !at_byte_boundary()) {
    ++faults_.data_while_clock_high;
  }
  // A start, repeated or not, drops a page write that was not ended by a stop.
  phase_ = Phase::control;
  ack_ = Ack::none;
  ack_low_ = false;
  bits_ = 0;
  shift_ = 0;
}

void SerialEeprom::stop(Clock::time_point when) {
  if (when < busy_until_) return;
  const Phase phase = phase_;
  phase_ = Phase::idle;
  if (phase == Phase::idle || phase == Phase::ignore) return;
  if (!at_byte_boundary()) {
    ++faults_.stop_inside_byte;
    ack_ = Ack::none;
    ack_low_ = false;
    bits_ = 0;
    return;  // a broken transfer is not written
  }
  if (phase != Phase::data) return;
  bool any = false;
  for (int i = 0; i < 16; ++i) {
    if (latched_[i] < 0) continue;
    memory_[block_ * 256 + page_base_ + i] = static_cast<std::uint8_t>(latched_[i]);
    any = true;
  }
  if (any) {
    written_ = true;
    busy_until_ = when + kWriteCycle;
  }
}

void SerialEeprom::clock_rise() {
  if (!in_transfer()) return;
  switch (ack_) {
    case Ack::none:
      // Data is sampled on the rising clock edge, most significant bit first.
      shift_ = static_cast<std::uint8_t>((shift_ << 1) | (sda() ? 1 : 0));
      if (++bits_ == 8) byte_received();
      break;
    case Ack::slot:
      ack_ = Ack::clocked;
      break;
    case Ack::pending:
    case Ack::clocked:
      break;
  }
}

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

void SerialEeprom::byte_received() {
  ack_ = Ack::pending;
  acking_ = true;
  switch (phase_) {
    case Phase::control:
      // 1010, two chip-select bits (pins tied low), block bit, 0 for a write.
      if ((shift_ & 0xFD) == 0xA0) {
        block_ = (shift_ >> 1) & 1;
        phase_ = Phase::address;
      } else {
        acking_ = false;
        ++faults_.not_acknowledged;
      }
      break;
    case Phase::address:
      page_base_ = shift_ & 0xF0;
      offset_ = shift_ & 0x0F;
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
