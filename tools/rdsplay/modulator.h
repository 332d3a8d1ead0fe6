// The encoder's output signal: the bits of its memory, differentially coded, as biphase
// symbols on the 57 kHz subcarrier, with the 19 kHz pilot when asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace rdsplay {

struct Levels {
  double subcarrier = 0.5;       // the subcarrier's peak, a fraction of full scale
  double pilot = 0.0;            // the pilot's peak; 0 for none
  std::optional<double> snr_db;  // white noise: the subcarrier's power over the noise in its band
};

// Sample rates the signal fits in: 57 kHz plus its band below half the rate.
inline constexpr unsigned kMinRate = 128000;
inline constexpr unsigned kMaxRate = 1000000;

class Modulator {
 public:
  // Gives the next bit of the memory, 0 or 1, each time a bit is due.
  using NextBit = std::function<unsigned()>;

  Modulator(unsigned rate, Levels levels, NextBit next_bit);

  // The next `count` samples, signed 16-bit.
  void Render(std::int16_t* out, std::size_t count);

  std::uint64_t samples() const { return samples_; }
  unsigned rate() const { return rate_; }

 private:
  void Advance();  // the next bit period begins

  unsigned rate_;
  Levels levels_;
  NextBit next_bit_;

  std::vector<float> early_;    // per phase and pattern of bits k-3..k: their share of a sample
  std::vector<float> late_;     // per phase and pattern of bits k+1..k+3
  std::vector<float> carrier_;  // one period of the subcarrier and of the pilot, sample by sample
  std::vector<float> pilot_;
  std::size_t wave_at_ = 0;

  // Time within the bit in steps of 1 / (2 * rate) s: a sample is 2375 steps, a bit 2 * rate.
  std::uint64_t bit_clock_ = 0;
  std::uint64_t phase_scale_ = 0;  // bit_clock_ * phase_scale_ >> 32 is the table phase
  unsigned window_ = 0;            // symbols of bits k-3 .. k+3, bit 0 the oldest; 1 is +1
  unsigned coded_ = 0;             // the last differentially coded bit
  std::uint64_t samples_ = 0;

  double noise_sigma_ = 0;
  std::mt19937_64 random_{2027};
  std::normal_distribution<double> gauss_{0.0, 1.0};
};

}  // namespace rdsplay
