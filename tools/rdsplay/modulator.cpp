#include "modulator.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace rdsplay {
namespace {

// IEC 62106 (EN 50067) physical layer: a 57 kHz subcarrier, three times the 19 kHz pilot,
// carrying 1187.5 bit/s (57 kHz / 48).
constexpr double kSubcarrierHz = 57000.0;
constexpr double kPilotHz = 19000.0;
constexpr unsigned kPilotHzInt = 19000;
// Twice the bit rate, a whole number: a sample advances the bit clock by this much.
constexpr std::uint64_t kHalfBitsPerSecond = 2375;

constexpr int kPhases = 4096;       // table steps per bit
constexpr int kReach = 3;           // bits on either side whose symbols reach into a bit
constexpr double kHalfSpan = 2.75;  // the shaping filter's response is cut here, in bits
constexpr double kFlat = 1.5;       // and tapered from here

constexpr double kPi = 3.14159265358979323846;

// IEC 62106 (EN 50067) data shaping: each coded bit is an impulse at the start of its bit
// and one of opposite sign half a bit later, through a filter of frequency response
// cos(pi f td / 4) up to f = 2 / td (td the bit's length, 1 here), so that the spectrum ends
// 2375 Hz from the subcarrier. Its impulse response, cut and tapered at kHalfSpan:
double Shaping(double t) {
  const double a = std::abs(t);
  if (a >= kHalfSpan) return 0.0;
  const double taper =
      a <= kFlat ? 1.0 : 0.5 * (1.0 + std::cos(kPi * (a - kFlat) / (kHalfSpan - kFlat)));
  const double d = 1.0 - 64.0 * t * t;
  const double core = std::abs(d) < 1e-9 ? kPi / 4.0 : std::cos(4.0 * kPi * t) / d;
  return taper * core;
}

// The biphase symbol of a coded 1, at time t after the start of its bit.
double Symbol(double t) { return Shaping(t) - Shaping(t - 0.5); }

}  // namespace

Modulator::Modulator(unsigned rate, Levels levels, NextBit next_bit)
    : rate_(rate), levels_(levels), next_bit_(std::move(next_bit)) {
  // A sample at phase p of bit k takes symbol(p - d) of each bit k + d, d = -3 .. 3.
  std::vector<double> share(static_cast<std::size_t>(kPhases) * (2 * kReach + 1));
  double peak = 0;
  double power = 0;
  for (int p = 0; p < kPhases; ++p) {
    const double phase = (p + 0.5) / kPhases;
    double reach = 0;
    for (int d = -kReach; d <= kReach; ++d) {
      const double s = Symbol(phase - d);
      share[static_cast<std::size_t>(p * (2 * kReach + 1) + d + kReach)] = s;
      reach += std::abs(s);
      power += s * s;
    }
    peak = std::max(peak, reach);
  }
  // Scaled so that no run of bits goes beyond 1.
  const double scale = 1.0 / peak;
  const double mean_square = power / kPhases * scale * scale;
  early_.assign(static_cast<std::size_t>(kPhases) * 16, 0.0f);
  late_.assign(static_cast<std::size_t>(kPhases) * 8, 0.0f);
  for (int p = 0; p < kPhases; ++p) {
    const double* s = &share[static_cast<std::size_t>(p * (2 * kReach + 1))];
    for (unsigned pattern = 0; pattern < 16; ++pattern) {
      double sum = 0;
      for (int i = 0; i < 4; ++i) sum += (pattern >> i & 1u ? 1.0 : -1.0) * s[i];
      early_[static_cast<std::size_t>(p) * 16 + pattern] = static_cast<float>(sum * scale);
    }
    for (unsigned pattern = 0; pattern < 8; ++pattern) {
      double sum = 0;
      for (int i = 0; i < 3; ++i) sum += (pattern >> i & 1u ? 1.0 : -1.0) * s[4 + i];
      late_[static_cast<std::size_t>(p) * 8 + pattern] = static_cast<float>(sum * scale);
    }
  }
  // Both waves repeat after rate / gcd(rate, 19000) samples.
  const unsigned period = rate / std::gcd(rate, kPilotHzInt);
  carrier_.resize(period);
  pilot_.resize(period);
  for (unsigned i = 0; i < period; ++i) {
    // The subcarrier in phase with the third harmonic of the pilot: both sines start at 0.
    const double sub_turns = std::fmod(kSubcarrierHz * i, rate) / rate;
    const double pilot_turns = std::fmod(kPilotHz * i, rate) / rate;
    carrier_[i] = static_cast<float>(std::sin(2.0 * kPi * sub_turns));
    pilot_[i] = static_cast<float>(std::sin(2.0 * kPi * pilot_turns));
  }
  phase_scale_ = (static_cast<std::uint64_t>(kPhases) << 32) / (2ull * rate);
  if (levels_.snr_db) {
    // The subcarrier's power over that of white noise in the 4750 Hz of its band.
    const double signal_power = levels_.subcarrier * levels_.subcarrier * mean_square / 2.0;
    const double band_noise = signal_power / std::pow(10.0, *levels_.snr_db / 10.0);
    noise_sigma_ = std::sqrt(band_noise * (rate / 2.0) / (2.0 * kHalfBitsPerSecond));
  }
  // Bits 0 to 3 into the window; the three before the start count as coded zeros.
  for (int i = 0; i <= kReach; ++i) Advance();
}

void Modulator::Advance() {
  // IEC 62106 (EN 50067) differential coding: the coded bit is the data bit XOR the last one.
  coded_ ^= next_bit_() & 1u;
  window_ = (window_ >> 1) | (coded_ << (2 * kReach));
}

void Modulator::Render(std::int16_t* out, std::size_t count) {
  const double level = levels_.subcarrier;
  const double pilot = levels_.pilot;
  const std::uint64_t bit_length = 2ull * rate_;
  const std::size_t period = carrier_.size();
  for (std::size_t n = 0; n < count; ++n) {
    const auto phase = static_cast<std::size_t>((bit_clock_ * phase_scale_) >> 32);
    const float baseband = early_[phase * 16 + (window_ & 15u)] + late_[phase * 8 + (window_ >> 4)];
    double value = level * baseband * carrier_[wave_at_] + pilot * pilot_[wave_at_];
    if (noise_sigma_ > 0) value += noise_sigma_ * gauss_(random_);
    value = std::clamp(value, -1.0, 1.0);
    out[n] = static_cast<std::int16_t>(std::lrint(value * 32767.0));
    if (++wave_at_ == period) wave_at_ = 0;
    bit_clock_ += kHalfBitsPerSecond;
    if (bit_clock_ >= bit_length) {
      bit_clock_ -= bit_length;
      Advance();
    }
  }
  samples_ += count;
}

}  // namespace rdsplay
