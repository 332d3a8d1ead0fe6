#include "mpx.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace rdsdecode {
namespace {

constexpr double kPi = 3.14159265358979323846;
// IEC 62106 (EN 50067): the subcarrier at 57 kHz, three times the 19 kHz pilot, carries
// 1187.5 bit/s; a bit is two half-symbols of opposite sign (biphase), 2375 a second.
constexpr double kSubcarrierHz = 57000.0;
constexpr double kPilotHz = 19000.0;
constexpr unsigned kPilotHzInt = 19000;
constexpr double kBitRate = 1187.5;
constexpr double kHalfSymbolRate = 2 * kBitRate;
// The subcarrier's band ends this far from 57 kHz.
constexpr double kBandHz = 2400.0;

// The decimated rate stays at or above 19 kHz: eight samples or more per half-symbol.
constexpr double kOutputAtLeastHz = 19000.0;

// IEC 62106 (EN 50067) data shaping, the receiver's half: each half-symbol through a filter of
// response cos(pi f td / 4) up to 2 / td (td the bit's length); with the transmitter's half
// the whole is a raised cosine whose zeros fall on the other half-symbols.
double ShapingResponse(double t_bits) {
  const double d = 1.0 - 64.0 * t_bits * t_bits;
  return std::abs(d) < 1e-9 ? kPi / 4.0 : std::cos(4.0 * kPi * t_bits) / d;
}

double Blackman(double i, double n) {
  return 0.42 - 0.5 * std::cos(2 * kPi * i / (n - 1)) + 0.08 * std::cos(4 * kPi * i / (n - 1));
}

// The loop filter of a second-order loop of noise bandwidth `hz` at `rate` samples a
// second, damping 0.707: the proportional and the integral gain.
void LoopGains(double hz, double rate, double& proportional, double& integral) {
  const double zeta = 0.707;
  const double theta = hz / rate / (zeta + 1.0 / (4.0 * zeta));
  const double d = 1.0 + 2.0 * zeta * theta + theta * theta;
  proportional = 4.0 * zeta * theta / d;
  integral = 4.0 * theta * theta / d;
}

constexpr double kFreeLoopHz = 25.0;    // from the subcarrier: pulls in a sound card's error
constexpr double kPilotLoopHz = 10.0;   // after the pilot: its fixed phase and the pilot's jitter
constexpr double kPilotSeconds = 0.02;  // the pilot's level is averaged over this long
constexpr double kPilotPhaseSeconds = 0.1;    // and its phase over this long
constexpr double kPilotOn = 0.03;             // the pilot's share of the input's RMS that counts
constexpr double kPilotOff = 0.015;           // and under which it is taken as gone
constexpr double kPilotSettleSeconds = 0.04;  // the pilot's level is known after this long
constexpr double kSettleSeconds = 0.1;        // and the loops have locked to it after this

}  // namespace

std::optional<CarrierRecovery> CarrierRecoveryFromName(std::string_view name) {
  if (name == "auto") return CarrierRecovery::kAuto;
  if (name == "pilot") return CarrierRecovery::kPilot;
  if (name == "free") return CarrierRecovery::kFree;
  return std::nullopt;
}

MpxDemodulator::MpxDemodulator(unsigned rate, CarrierRecovery carrier, BitSink sink)
    : sink_(std::move(sink)), carrier_(carrier) {
  facts_.rate = rate;
  facts_.carrier = carrier;
  // Both mixers' waves repeat after rate / gcd(rate, 19000) samples.
  const unsigned period = rate / std::gcd(rate, kPilotHzInt);
  cos57_.resize(period);
  sin57_.resize(period);
  cos19_.resize(period);
  sin19_.resize(period);
  for (unsigned i = 0; i < period; ++i) {
    const double a57 = 2 * kPi * std::fmod(kSubcarrierHz * i, rate) / rate;
    const double a19 = 2 * kPi * std::fmod(kPilotHz * i, rate) / rate;
    cos57_[i] = static_cast<float>(std::cos(a57));
    sin57_[i] = static_cast<float>(std::sin(a57));
    cos19_[i] = static_cast<float>(std::cos(a19));
    sin19_[i] = static_cast<float>(std::sin(a19));
  }
  decimation_ = std::max(1u, static_cast<unsigned>(rate / kOutputAtLeastHz));
  rate_out_ = static_cast<double>(rate) / decimation_;
  // Low-pass: the band passes, and nothing that would fold into it at the decimated rate.
  const double stop = rate_out_ - kBandHz;
  const double cutoff = (kBandHz + stop) / 2;
  std::size_t n = static_cast<std::size_t>(std::ceil(5.5 * rate / (stop - kBandHz))) | 1u;
  std::vector<double> low(n);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) - static_cast<double>(n - 1) / 2.0;
    const double x = 2 * cutoff / rate * t;
    low[i] = (t == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x)) *
             Blackman(static_cast<double>(i), static_cast<double>(n));
    sum += low[i];
  }
  // Tap i meets the sample i steps back: mixing sample m - i down by 57 kHz is mixing the
  // window's sum down at m, with the taps turned up by 57 kHz.
  taps_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2 * kPi * kSubcarrierHz * static_cast<double>(i) / rate;
    taps_[i] = Complex(static_cast<float>(low[i] / sum * std::cos(a)),
                       static_cast<float>(low[i] / sum * std::sin(a)));
  }
  input_.assign(2 * n, 0.0f);
  until_output_ = decimation_;

  pilot_alpha_ = 1.0 / (kPilotSeconds * rate_out_);
  pilot_phase_alpha_ = 1.0 / (kPilotPhaseSeconds * rate_out_);
  slow_alpha_ = 1.0 / (0.5 * rate_out_);
  agc_alpha_ = 1.0 / (0.05 * rate_out_);
  LoopGains(kFreeLoopHz, rate_out_, loop_p_free_, loop_i_free_);
  LoopGains(kPilotLoopHz, rate_out_, loop_p_pilot_, loop_i_pilot_);

  // The matched filter, over 2.5 bits either side.
  const double per_bit = rate_out_ / kBitRate;
  const int reach = static_cast<int>(std::ceil(2.5 * per_bit));
  double energy = 0;
  for (int i = -reach; i <= reach; ++i) {
    const double t = i / per_bit;
    const double taper = 0.5 * (1 + std::cos(kPi * i / (reach + 1)));
    matched_.push_back(static_cast<float>(ShapingResponse(t) * taper));
    energy += matched_.back() * matched_.back();
  }
  for (float& tap : matched_) tap = static_cast<float>(tap / std::sqrt(energy));
  window_.assign(2 * matched_.size(), Complex{});

  half_period_ = rate_out_ / kHalfSymbolRate / 2;
  strobe_ = 4;
}

void MpxDemodulator::Push(const float* samples, std::size_t count) {
  const std::size_t taps = taps_.size();
  const std::size_t period = cos57_.size();
  for (std::size_t k = 0; k < count; ++k) {
    const float x = samples[k];
    input_[input_at_] = x;
    input_[input_at_ + taps] = x;
    // The pilot: mixed down and summed over each decimation step.
    pilot_sum_ += Complex(x * cos19_[wave_at_], -x * sin19_[wave_at_]);
    power_sum_ += static_cast<double>(x) * x;
    if (--until_output_ == 0) {
      until_output_ = decimation_;
      // input_[input_at_ + taps - i] is the sample i steps back.
      const float* window = &input_[input_at_ + 1];
      float re = 0, im = 0;
      for (std::size_t i = 0; i < taps; ++i) {
        const float v = window[taps - 1 - i];
        re += taps_[i].real() * v;
        im += taps_[i].imag() * v;
      }
      const Complex down(cos57_[wave_at_], -sin57_[wave_at_]);
      Baseband(Complex(re, im) * down, pilot_sum_ / static_cast<float>(decimation_));
      pilot_sum_ = {};
    }
    input_at_ = input_at_ + 1 == taps ? 0 : input_at_ + 1;
    wave_at_ = wave_at_ + 1 == period ? 0 : wave_at_ + 1;
  }
  facts_.samples += count;
}

void MpxDemodulator::Finish() {
  // Silence for the filters' reach: the last bits' symbols come out whole.
  const std::vector<float> silence(static_cast<std::size_t>(3.0 * facts_.rate / kBitRate), 0.0f);
  const MpxFacts before = facts_;
  Push(silence.data(), silence.size());
  facts_.samples = before.samples;
  facts_.pilot_found = before.pilot_found;
  facts_.pilot_peak = before.pilot_peak;
}

void MpxDemodulator::Baseband(Complex rds, Complex pilot) {
  ++outputs_;
  pilot_ += static_cast<float>(pilot_alpha_) * (pilot - pilot_);
  pilot_phase_ += static_cast<float>(pilot_phase_alpha_) * (pilot - pilot_phase_);
  mean_square_ += slow_alpha_ * (power_sum_ / decimation_ - mean_square_);
  power_sum_ = 0;
  // A sine of peak A mixed down is a phasor of length A / 2.
  const double pilot_peak = 2.0 * std::abs(pilot_);
  facts_.pilot_peak = pilot_peak;
  const bool settled = outputs_ > static_cast<std::uint64_t>(kPilotSettleSeconds * rate_out_);
  const bool had_pilot = use_pilot_;
  if (carrier_ == CarrierRecovery::kPilot) {
    use_pilot_ = pilot_peak > 0;
  } else if (carrier_ == CarrierRecovery::kAuto && settled) {
    const double rms = std::sqrt(mean_square_);
    use_pilot_ = pilot_peak > (use_pilot_ ? kPilotOff : kPilotOn) * rms && pilot_peak > 1e-5;
  }
  facts_.pilot_found = use_pilot_;
  // The loop's frequency was the offset of the one reference or the other: it starts anew.
  if (use_pilot_ != had_pilot) frequency_ = 0;
  if (use_pilot_) {
    // The subcarrier is locked to the pilot's third harmonic: turning back three times the
    // pilot's phase leaves a fixed phase, in phase or in quadrature.
    const Complex unit = pilot_phase_ / (std::abs(pilot_phase_) + 1e-20f);
    rds *= std::conj(unit * unit * unit);
  }

  // The matched filter.
  const std::size_t m = matched_.size();
  window_[window_at_] = rds;
  window_[window_at_ + m] = rds;
  window_at_ = window_at_ + 1 == m ? 0 : window_at_ + 1;
  const Complex* w = &window_[window_at_];
  float re = 0, im = 0;
  for (std::size_t i = 0; i < m; ++i) {
    re += matched_[i] * w[i].real();
    im += matched_[i] * w[i].imag();
  }
  Complex filtered(re, im);

  agc_ += agc_alpha_ * (std::norm(filtered) - agc_);
  filtered /= static_cast<float>(std::sqrt(agc_) + 1e-12);

  // The carrier loop (Costas, for the two phases of BPSK).
  const Complex turned = filtered * Complex(static_cast<float>(std::cos(phase_)),
                                            static_cast<float>(-std::sin(phase_)));
  const double error = std::clamp(static_cast<double>(turned.real() * turned.imag()), -1.0, 1.0);
  const double p = use_pilot_ ? loop_p_pilot_ : loop_p_free_;
  const double i = use_pilot_ ? loop_i_pilot_ : loop_i_free_;
  frequency_ += i * error;
  phase_ += frequency_ + p * error;
  if (phase_ > kPi) phase_ -= 2 * kPi;
  if (phase_ < -kPi) phase_ += 2 * kPi;

  // Symbol timing on the in-phase part.
  history_[count_ % 16] = turned.real();
  ++count_;
  while (strobe_ + 2 < static_cast<double>(count_)) {
    const double base = std::floor(strobe_);
    const double mu = strobe_ - base;
    const auto at = static_cast<std::uint64_t>(base);
    const float y0 = history_[(at - 1) % 16], y1 = history_[at % 16], y2 = history_[(at + 1) % 16],
                y3 = history_[(at + 2) % 16];
    // Cubic through the four samples around the strobe.
    const double c0 = y1;
    const double c1 = 0.5 * (y2 - y0);
    const double c2 = y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3;
    const double c3 = 0.5 * (y3 - y0) + 1.5 * (y1 - y2);
    Strobe(static_cast<float>(((c3 * mu + c2) * mu + c1) * mu + c0));
  }
}

void MpxDemodulator::Strobe(float value) {
  double step = half_period_;
  if (on_centre_) {
    // Gardner's timing error: the sample midway between two centres is zero when they are
    // taken on time; late, it has the sign of the later centre.
    const double error =
        std::clamp(static_cast<double>(last_mid_ * (last_centre_ - value)), -2.0, 2.0);
    const double gain = 0.02 * half_period_;
    timing_drift_ += 0.0004 * gain * error;
    timing_drift_ = std::clamp(timing_drift_, -0.05 * half_period_, 0.05 * half_period_);
    step += gain * error + timing_drift_;
    last_centre_ = value;
    HalfSymbol(value);
  } else {
    last_mid_ = value;
    step += timing_drift_;
  }
  on_centre_ = !on_centre_;
  strobe_ += step;
}

void MpxDemodulator::HalfSymbol(float value) {
  // A bit's two halves have opposite signs; pairing the halves the other way gives a
  // difference near zero wherever two bits in a row are coded alike. The pairing with the
  // larger differences is the bit's.
  const float difference = last_half_ - value;
  last_half_ = value;
  const unsigned parity = halves_++ & 1u;
  pair_energy_[parity] += (std::abs(difference) - pair_energy_[parity]) / 32.0;
  const unsigned chosen = pair_energy_[1] > pair_energy_[0] ? 1u : 0u;
  if (parity != chosen || halves_ < 2) return;
  // IEC 62106 (EN 50067): a coded 1 starts with the positive half; the data bit is the
  // change of the coded bit.
  const unsigned coded = difference > 0 ? 1u : 0u;
  const unsigned bit = coded ^ last_coded_;
  last_coded_ = coded;
  // Until the loops have settled the bits are noise that could pass for a block.
  if (outputs_ < static_cast<std::uint64_t>(kSettleSeconds * rate_out_)) return;
  ++facts_.bits;
  sink_(bit);
}

}  // namespace rdsdecode
