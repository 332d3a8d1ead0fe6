// The RDS signal itself, as a receiver's multiplex output or a recording of it carries it:
// the 57 kHz subcarrier is brought down to base band (its phase from the 19 kHz pilot, or
// recovered from the subcarrier alone), passed through the matched filter, sampled at the
// symbol instants the signal shows, and its biphase symbols and differential coding undone.
// The bits go on to the block synchronisation.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace rdsdecode {

enum class CarrierRecovery {
  kAuto,   // from the pilot while there is one, else from the subcarrier
  kPilot,  // from the pilot always
  kFree,   // from the subcarrier alone
};

std::optional<CarrierRecovery> CarrierRecoveryFromName(std::string_view name);

// Rates that hold 57 kHz and the subcarrier's band below half the rate.
inline constexpr unsigned kMpxMinRate = 128000;
inline constexpr unsigned kMpxMaxRate = 1000000;

struct MpxFacts {
  unsigned rate = 0;
  std::uint64_t samples = 0;
  CarrierRecovery carrier = CarrierRecovery::kAuto;
  bool pilot_found = false;  // the pilot was there at the end (or the last time it was looked at)
  double pilot_peak = 0;     // its amplitude, a fraction of full scale
  std::uint64_t bits = 0;    // bits given on
};

class MpxDemodulator {
 public:
  using BitSink = std::function<void(unsigned bit)>;

  MpxDemodulator(unsigned rate, CarrierRecovery carrier, BitSink sink);

  // Samples as fractions of full scale.
  void Push(const float* samples, std::size_t count);
  // The end of the signal: what the filters still hold comes out.
  void Finish();

  const MpxFacts& facts() const { return facts_; }

 private:
  using Complex = std::complex<float>;

  void Baseband(Complex rds, Complex pilot);  // one sample at the decimated rate
  void Strobe(float value);                   // one interpolated sample at a symbol instant
  void HalfSymbol(float value);

  BitSink sink_;
  MpxFacts facts_;
  CarrierRecovery carrier_;

  // At the input rate: the waves of the two mixers and the decimating filter.
  std::vector<float> cos57_, sin57_, cos19_, sin19_;
  std::size_t wave_at_ = 0;
  std::vector<Complex> taps_;  // the low-pass filter turned up to 57 kHz
  std::vector<float> input_;   // the last samples, twice over so that each window is contiguous
  std::size_t input_at_ = 0;
  unsigned decimation_ = 1;
  unsigned until_output_ = 0;
  Complex pilot_sum_{};
  double power_sum_ = 0;

  // At the decimated rate.
  double rate_out_ = 0;
  Complex pilot_{};        // the pilot's phasor, smoothed for its level
  Complex pilot_phase_{};  // and for its phase
  double pilot_alpha_ = 0;
  double pilot_phase_alpha_ = 0;
  double mean_square_ = 0;  // the input's power, smoothed
  double slow_alpha_ = 0;
  bool use_pilot_ = false;
  std::uint64_t outputs_ = 0;
  std::vector<float> matched_;  // the matched filter
  std::vector<Complex> window_;
  std::size_t window_at_ = 0;
  double agc_ = 1e-6;
  double agc_alpha_ = 0;
  double phase_ = 0, frequency_ = 0;  // the carrier loop
  double loop_p_free_ = 0, loop_i_free_ = 0, loop_p_pilot_ = 0, loop_i_pilot_ = 0;

  // Symbol timing: strobes at half-symbol centres and midway between them.
  float history_[16] = {};
  std::uint64_t count_ = 0;  // samples at the decimated rate so far
  double strobe_ = 0;        // where the next strobe falls, in those samples
  double half_period_ = 0;   // half of a half-symbol, in samples
  double timing_drift_ = 0;
  bool on_centre_ = true;
  float last_centre_ = 0, last_mid_ = 0;

  // Half-symbols into bits.
  std::uint64_t halves_ = 0;
  float last_half_ = 0;
  double pair_energy_[2] = {0, 0};
  unsigned last_coded_ = 0;
};

}  // namespace rdsdecode
