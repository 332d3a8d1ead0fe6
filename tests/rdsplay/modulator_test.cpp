// The player's signal measured as a spectrum analyser would: its band around 57 kHz, the
// lines that the bit rate, the biphase symbol and the differential coding put there, its
// peak and its pilot.
#include "modulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace rdsplay {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<std::int16_t> Render(unsigned rate, Levels levels, Modulator::NextBit bits,
                                 std::size_t count) {
  Modulator modulator(rate, levels, std::move(bits));
  std::vector<std::int16_t> samples(count);
  modulator.Render(samples.data(), count);
  return samples;
}

// The amplitude at `hz`, Hann-windowed over blocks of 65536 samples and averaged (power).
double Amplitude(const std::vector<std::int16_t>& samples, unsigned rate, double hz) {
  const std::size_t block = 65536;
  double power = 0;
  int blocks = 0;
  for (std::size_t start = 0; start + block <= samples.size(); start += block, ++blocks) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < block; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / block);
      const double a = 2 * kPi * hz * static_cast<double>(i) / rate;
      const double v = w * samples[start + i] / 32768.0;
      re += v * std::cos(a);
      im -= v * std::sin(a);
    }
    // A sine of peak A gives A / 4 of the window's sum, block / 2.
    power += (re * re + im * im) / (block * block / 16.0);
  }
  return std::sqrt(power / blocks);
}

double Db(double ratio) { return 20 * std::log10(ratio); }

Modulator::NextBit RandomBits() {
  auto random = std::make_shared<std::mt19937>(7);
  return [random] { return static_cast<unsigned>((*random)() & 1u); };
}

TEST(Signal, ItsBandEndsWithin2400HzOfTheSubcarrier) {
  const unsigned rate = 192000;
  const auto samples = Render(rate, {}, RandomBits(), 65536 * 6);
  double in_band = 0;
  for (double offset : {-1500.0, -1000.0, -500.0, 500.0, 1000.0, 1500.0}) {
    in_band = std::max(in_band, Amplitude(samples, rate, 57000 + offset));
  }
  ASSERT_GT(in_band, 0.001);
  // Beside the band, the pilot's place, the audio band and the stereo band: nothing.
  for (double hz : {54000.0, 53000.0, 60000.0, 61000.0, 65000.0, 38000.0, 19000.0, 1000.0, 15000.0,
                    45000.0, 80000.0}) {
    EXPECT_LT(Db(Amplitude(samples, rate, hz) / in_band), -45) << hz << " Hz";
  }
}

TEST(Signal, ZerosGiveLinesAtTheBitRateOnesAtHalfOfIt) {
  // Data zeros keep the coded bit: the same symbol every bit, lines 1187.5 Hz from the
  // subcarrier and none on it (the biphase symbol has no DC). Ones flip it every bit:
  // a period of two bits, lines 593.75 Hz away.
  const unsigned rate = 228000;
  const auto zeros = Render(
      rate, {}, [] { return 0u; }, 65536 * 3);
  const auto ones = Render(
      rate, {}, [] { return 1u; }, 65536 * 3);
  const double zero_line = Amplitude(zeros, rate, 57000 + 1187.5);
  const double one_line = Amplitude(ones, rate, 57000 - 593.75);
  EXPECT_GT(zero_line, 0.05);
  EXPECT_GT(one_line, 0.05);
  EXPECT_LT(Db(Amplitude(zeros, rate, 57000) / zero_line), -40);
  EXPECT_LT(Db(Amplitude(zeros, rate, 57000 - 593.75) / zero_line), -40);
  EXPECT_LT(Db(Amplitude(ones, rate, 57000) / one_line), -40);
  EXPECT_LT(Db(Amplitude(ones, rate, 57000 + 1187.5) / one_line), -40);
}

TEST(Signal, PeakStaysWithinTheLevelsAndThePilotHasItsLevel) {
  const unsigned rates[] = {171000, 192000, 228000};
  for (unsigned rate : rates) {
    Levels levels;
    levels.subcarrier = 0.6;
    levels.pilot = 0.3;
    const auto samples = Render(rate, levels, RandomBits(), 65536 * 2);
    int peak = 0;
    for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_LE(peak, static_cast<int>(0.9 * 32767) + 1) << rate;
    EXPECT_GT(peak, static_cast<int>(0.6 * 32767)) << rate;
    EXPECT_NEAR(Amplitude(samples, rate, 19000), 0.3, 0.01) << rate;
  }
}

TEST(Signal, NoiseHasThePowerItsRatioGives) {
  // With --snr, the noise beside the band (where the signal has none) has the density that
  // puts the noise in the band's 4750 Hz that many dB under the signal's power.
  const unsigned rate = 192000;
  Levels clean;
  Levels noisy;
  noisy.snr_db = 10;
  const auto a = Render(rate, clean, RandomBits(), 65536 * 4);
  const auto b = Render(rate, noisy, RandomBits(), 65536 * 4);
  double signal_power = 0, noise_power = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double s = a[i] / 32767.0;
    const double n = (b[i] - a[i]) / 32767.0;
    signal_power += s * s;
    noise_power += n * n;
  }
  // All the noise's power over half the rate, 4750 Hz of it in the band.
  const double in_band = noise_power * 4750.0 / (rate / 2.0);
  EXPECT_NEAR(10 * std::log10(signal_power / in_band), 10.0, 0.3);
}

}  // namespace
}  // namespace rdsplay
