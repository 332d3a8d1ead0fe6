// The demodulation of a signal that our player did not make: a multiplex signal as another
// encoder or a receiver's output gives it, with stereo audio beside the RDS subcarrier, the
// subcarrier in quadrature or at another phase to the pilot, a sound card's clock off by
// up to 200 ppm, unshaped biphase symbols through a plain low-pass, and a start in the
// middle of a group and of a bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "input.h"
#include "rds_oracle.h"

namespace rdsdecode {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Four 0A groups for PS "FOREIGN ", PI 1A2F, as bits in the order they are sent.
std::vector<int> PsCycle() {
  const std::string ps = "FOREIGN ";
  std::vector<int> bits;
  for (int segment = 0; segment < 4; ++segment) {
    const std::uint16_t words[4] = {
        0x1A2F, static_cast<std::uint16_t>(0x0400 | segment), 0xE0CD,
        static_cast<std::uint16_t>(ps[2 * segment] << 8 | ps[2 * segment + 1])};
    const auto offsets = rds_oracle::group_offsets();
    for (int b = 0; b < 4; ++b) {
      const std::uint32_t block = rds_oracle::block(words[b], offsets[b]);
      for (int i = 25; i >= 0; --i) bits.push_back(static_cast<int>(block >> i & 1u));
    }
  }
  return bits;
}

struct Foreign {
  unsigned rate;
  double ppm;    // the recording's clock error: its samples come that much slower
  double phase;  // of the subcarrier against the pilot's third harmonic
  double pilot;  // the pilot's peak; 0 for none
  CarrierRecovery carrier;
};

std::vector<float> Multiplex(const Foreign& f, double seconds) {
  const std::vector<int> cycle = PsCycle();
  const double bit_rate = 1187.5;
  const double start = 0.3217;  // in the middle of a group and of a bit
  const double true_rate = f.rate * (1.0 + f.ppm * 1e-6);
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0.0, 0.002);
  std::vector<float> samples(static_cast<std::size_t>(seconds * f.rate));
  double low1 = 0, low2 = 0;
  const double alpha = 1.0 - std::exp(-2 * kPi * 3000.0 / true_rate);
  int coded = 0;
  long last_bit = -1;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double t = start + static_cast<double>(n) / true_rate;
    const double bit_time = t * bit_rate;
    const long bit = static_cast<long>(bit_time);
    while (last_bit < bit) {
      ++last_bit;
      coded ^= cycle[static_cast<std::size_t>(last_bit) % cycle.size()];
    }
    // Coded 1: the first half positive.
    const bool first_half = bit_time - static_cast<double>(bit) < 0.5;
    const double symbol = (coded ? 1.0 : -1.0) * (first_half ? 1.0 : -1.0);
    low1 += alpha * (symbol - low1);
    low2 += alpha * (low1 - low2);
    const double pilot_phase = 2 * kPi * 19000.0 * t;
    const double audio = 0.3 * std::sin(2 * kPi * 1000.0 * t) +
                         0.2 * std::sin(2 * kPi * 3000.0 * t) * std::sin(2 * pilot_phase);
    const double value = audio + f.pilot * std::sin(pilot_phase) +
                         0.05 * low2 * std::sin(3 * pilot_phase + f.phase) + noise(random);
    samples[n] = static_cast<float>(value);
  }
  return samples;
}

TEST(Mpx, SignalsOfOtherEncodersAndReceiversDecode) {
  const Foreign cases[] = {
      {192000, 150, kPi / 2, 0.09, CarrierRecovery::kAuto},
      {240000, -200, 1.0, 0.0, CarrierRecovery::kAuto},
      {171000, 100, 0.0, 0.09, CarrierRecovery::kPilot},
      {250000, -100, kPi / 2, 0.09, CarrierRecovery::kFree},
      {228000, 200, 2.5, 0.09, CarrierRecovery::kAuto},
      {192000, 150, kPi / 2, 0.09, CarrierRecovery::kFree},
      {192000, -150, kPi / 2, 0.09, CarrierRecovery::kAuto},
      {192000, 0, kPi / 2, 0.0, CarrierRecovery::kAuto},
  };
  for (const Foreign& f : cases) {
    const std::string what = std::to_string(f.rate) + " Hz, " + std::to_string(f.ppm) + " ppm";
    const double seconds = 4.0;
    const std::vector<float> samples = Multiplex(f, seconds);
    std::vector<Group> groups;
    GroupReader reader(InputKind::kMpx,
                       [&groups](const Group& g, std::string_view) { groups.push_back(g); });
    reader.UseMpx(f.rate, f.carrier);
    // In pieces, as a pipe gives them.
    for (std::size_t at = 0; at < samples.size(); at += 10007) {
      ASSERT_TRUE(reader.FeedSamples(samples.data() + at,
                                     std::min<std::size_t>(10007, samples.size() - at)));
    }
    ASSERT_TRUE(reader.Finish()) << reader.error();
    std::size_t whole = 0;
    std::string ps(8, '?');
    for (const Group& g : groups) {
      bool good = true;
      for (const Block& b : g.blocks) good = good && b.good();
      if (!good) continue;
      ++whole;
      EXPECT_EQ(g.blocks[0].word, 0x1A2F) << what;
      const int segment = g.blocks[1].word & 3;
      ps[2 * segment] = static_cast<char>(g.blocks[3].word >> 8);
      ps[2 * segment + 1] = static_cast<char>(g.blocks[3].word & 0xFF);
    }
    // 4 s is 45 groups; the first and last are cut, the first 0.1 s settles the loops.
    EXPECT_GE(whole, 42u) << what;
    EXPECT_EQ(ps, "FOREIGN ") << what;
    const SyncLog* sync = reader.sync_log();
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->failed, 0u) << what;
    EXPECT_EQ(reader.mpx_facts()->pilot_found,
              f.carrier == CarrierRecovery::kPilot ||
                  (f.carrier == CarrierRecovery::kAuto && f.pilot > 0))
        << what;
  }
}

TEST(Mpx, RawSamplesInAnyPiecesDecodeAsTheWhole) {
  // Signed 16-bit little-endian bytes, split at odd places: the half sample waits.
  const Foreign f{192000, 0, 0.0, 0.0, CarrierRecovery::kAuto};
  const std::vector<float> samples = Multiplex(f, 3.0);
  std::string bytes;
  for (float s : samples) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(s * 32767)));
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>(v >> 8);
  }
  const auto decode = [&](std::size_t piece) {
    std::vector<std::uint16_t> words;
    GroupReader reader(InputKind::kMpx, [&words](const Group& g, std::string_view) {
      for (const Block& b : g.blocks) words.push_back(b.good() ? b.word : 0xFFFF);
    });
    reader.UseMpx(192000, CarrierRecovery::kAuto);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      EXPECT_TRUE(reader.Feed(std::string_view(bytes).substr(at, piece)));
    }
    EXPECT_TRUE(reader.Finish());
    return words;
  };
  const auto whole = decode(bytes.size());
  EXPECT_GE(whole.size(), 4u * 30);
  EXPECT_EQ(decode(4097), whole);
  EXPECT_EQ(decode(3), whole);
}

TEST(Mpx, CarrierRecoveryNames) {
  EXPECT_EQ(CarrierRecoveryFromName("auto"), CarrierRecovery::kAuto);
  EXPECT_EQ(CarrierRecoveryFromName("pilot"), CarrierRecovery::kPilot);
  EXPECT_EQ(CarrierRecoveryFromName("free"), CarrierRecovery::kFree);
  EXPECT_FALSE(CarrierRecoveryFromName("pll"));
}

}  // namespace
}  // namespace rdsdecode
