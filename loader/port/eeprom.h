// The encoder's memory as a device on its two-wire bus: a serial EEPROM of 512
// bytes in two blocks of 256 (device type code 1010, chip-select pins tied
// low, block bit = bit 1 of the control byte), written in 16-byte pages.
// It follows the wires edge by edge as the chip does and counts every breach
// of the bus protocol and of the bus timing a real part needs (I2C standard
// mode), so that a faulty or hurried bus sequence cannot pass unnoticed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace vornik {

class SerialEeprom {
 public:
  using Clock = std::chrono::steady_clock;
  using Memory = std::array<std::uint8_t, 512>;

  // The internal write cycle after a stop that ends a page write.
  static constexpr std::chrono::milliseconds kWriteCycle{5};

  // The shortest times a real part needs, measured between the edges of the
  // wires; a transfer that breaks one is not written, as the part would not
  // take it.
  enum class Timing { clock_high, clock_low, start_setup, start_hold, stop_setup, bus_free };
  static constexpr int kTimings = 6;
  static std::chrono::nanoseconds minimum(Timing rule);
  static const char* name(Timing rule);

  struct TimingBreach {
    Timing rule = Timing::clock_high;
    std::chrono::nanoseconds measured{};
    int block = -1;  // -1 when it came before the control byte
    int page = -1;   // -1 when it came before the word address
  };

  // The bus protocol faults, by kind.
  enum class Protocol {
    data_while_clock_high,
    start_while_busy,
    not_acknowledged,
    stop_inside_byte
  };
  static constexpr int kProtocols = 4;

  // The first breach of one kind as the chip saw it: the moment it was broken, the time measured
  // (timing rules only), and the block and page of its transfer, named once the control byte and
  // the word address came (-1 while they have not).
  struct Breach {
    Clock::time_point when{};
    std::chrono::nanoseconds measured{};
    int block = -1;
    int page = -1;
  };

  struct Faults {
    int data_while_clock_high = 0;  // data changed with the clock high, not as start or stop
    int start_while_busy = 0;       // a transaction began inside the write cycle
    int not_acknowledged = 0;       // a control byte that does not address a write to this memory
    int stop_inside_byte = 0;       // a stop before a byte and its acknowledge were complete
    std::array<int, kTimings> timing{};  // breaches of each minimum, by Timing
    std::optional<TimingBreach> first_timing = std::nullopt;
    int pages_mistimed = 0;  // page writes not written because of a timing breach
    std::array<std::optional<Breach>, kProtocols> first_protocol{};  // by Protocol
    std::array<std::optional<Breach>, kTimings> first_of_timing{};   // by Timing
    int timing_total() const {
      int sum = 0;
      for (int n : timing) sum += n;
      return sum;
    }
    int total() const {
      return data_while_clock_high + start_while_busy + not_acknowledged + stop_inside_byte +
             timing_total();
    }
  };

  explicit SerialEeprom(const Memory& memory) : memory_(memory) {}

  // The levels the master drives at `when` (true = high). Times never go back.
  void drive(Clock::time_point when, bool scl, bool sda);

  // The wires as the bus carries them: the data wire is low while either the
  // master or the memory pulls it low (open drain).
  bool scl() const { return scl_; }
  bool sda() const { return sda_master_ && !ack_low_; }

  const Memory& memory() const { return memory_; }
  bool written() const { return written_; }
  // How many page writes have changed the memory so far.
  int pages_written() const { return pages_written_; }
  const Faults& faults() const { return faults_; }

 private:
  enum class Phase { idle, control, address, data, ignore };
  // Where a byte stands after its eighth bit: waiting for the clock to fall,
  // acknowledge slot with the clock low, acknowledge clock high.
  enum class Ack { none, pending, slot, clocked };

  void start(Clock::time_point when);
  void stop(Clock::time_point when);
  // The clock high and low times, and the start hold time, at a clock edge.
  void check_clock_edge(Clock::time_point when, bool rising);
  // Whether the time from `since` to `when` is short of the rule's minimum;
  // a breach is counted and spoils the transfer it falls in.
  void check(Timing rule, const std::optional<Clock::time_point>& since, Clock::time_point when);
  // Counts a protocol fault at `when`; the first of its kind is kept.
  void fault(Protocol kind, Clock::time_point when);
  void clock_rise(Clock::time_point when);
  void clock_fall();
  void byte_received(Clock::time_point when);
  // Names the block and page, now known, in the first breaches of the current transfer.
  void name_transfer_in_first_breaches();
  // Addressed, or being addressed, by a transfer.
  bool in_transfer() const { return phase_ != Phase::idle && phase_ != Phase::ignore; }
  // Between bytes, for a start or a stop: a stop or repeated start follows the
  // rising clock edge that the memory takes for the first bit of a next byte.
  bool at_byte_boundary() const { return bits_ <= 1 && ack_ == Ack::none; }

  Memory memory_;
  bool scl_ = true;
  bool sda_master_ = true;
  bool ack_low_ = false;
  Clock::time_point busy_until_{};
  Phase phase_ = Phase::idle;
  Ack ack_ = Ack::none;
  bool acking_ = false;
  int bits_ = 0;
  std::uint8_t shift_ = 0;
  int block_ = 0;
  int page_base_ = 0;
  int offset_ = 0;
  std::array<int, 16> latched_{};  // -1 for a byte of the page not sent in this write
  bool written_ = false;
  int pages_written_ = 0;
  Faults faults_;
  // The last edges, for the timing: none yet when empty.
  std::optional<Clock::time_point> clock_rose_, clock_fell_, started_, stopped_;
  Clock::time_point transfer_began_{};
  bool start_hold_open_ = false;    // no clock fall yet since the last start
  bool mistimed_ = false;           // a timing breach in the transfer since the last start
  bool first_breach_here_ = false;  // faults_.first_timing came in the current transfer
  int transfer_block_ = -1;
  int transfer_page_ = -1;
};

}  // namespace vornik
