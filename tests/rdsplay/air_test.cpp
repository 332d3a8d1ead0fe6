// The air path end to end: the loader's memory on the simulated encoder, played by the built
// rdsplay at each rate into each kind of output, decoded back by the built rdsdecode.
#include "air.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <random>

namespace rdsplay::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What a receiver shows of the example page, from rdsdecode on the memory itself.
struct Page {
  std::string pi, ps, rt;
};

// Uses EXPECT because gtest's ASSERT macros need a void function. A failed decode therefore still
// returns a Page, with an empty string for each line that Line() doesn't find.
Page Expected(const Station& station) {
  const auto memory = station.Run(RDSDECODE_BIN, {"encoder.eep"});
  EXPECT_EQ(memory.status, 0) << memory.out;
  return {Line(memory.out, "PI"), Line(memory.out, "PS"), Line(memory.out, "RT")};
}

// Compares whole report lines, labels included, so the decoded file must print the page exactly as
// the memory does. The three checks are non-fatal, and a wrong PI still lets PS and RT be
// reported.
void ExpectPage(const std::string& report, const Page& page, const std::string& what) {
  EXPECT_EQ(Line(report, "PI"), page.pi) << what << "\n" << report;
  EXPECT_EQ(Line(report, "PS"), page.ps) << what;
  EXPECT_EQ(Line(report, "RT"), page.rt) << what;
}

TEST(Air, EveryRateAndKindOfFileDecodesToThePage) {
  Station station;
  station.Load();
  const Page page = Expected(station);
  // Two empty lines would compare equal in ExpectPage, so the reference must be seen to hold the
  // real text before it is trusted.
  ASSERT_THAT(page.rt, HasSubstr("Valley FM"));
  // The rows mix rate, container, pilot level and carrier choice. The 128000 Hz row has a pilot
  // but asks for "free", so the decoder must leave that pilot unused.
  const struct {
    unsigned rate;
    std::string file;
    std::string pilot;
    std::string carrier;
  } cases[] = {
      {171000, "air.wav", "0", "auto"},    {192000, "air.flac", "0.1", "auto"},
      {228000, "air.raw", "0.1", "pilot"}, {192000, "air.raw", "0", "free"},
      {128000, "air.wav", "0.05", "free"}, {250000, "air.flac", "0", "auto"},
      {1000000, "air.wav", "0.1", "auto"},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.rate) + " Hz " + c.file + " pilot " + c.pilot;
    const auto played =
        station.Run(RDSPLAY_BIN, {"--rate=" + std::to_string(c.rate), "--pilot=" + c.pilot,
                                  "--cycles=4", "-o", c.file, "encoder.eep"});
    ASSERT_EQ(played.status, 0) << what << ": " << played.err;
    EXPECT_EQ(played.err, "");
    std::vector<std::string> args{"--carrier=" + c.carrier, c.file};
    if (c.file == "air.raw") {
      // Raw samples have no header to state their format, so the decoder is told the input kind
      // and rate. Both options go in front of the file name already in the list.
      args.insert(args.begin(), {"--input=mpx", "--rate=" + std::to_string(c.rate)});
      // A bit lasts 2 * rate / 2375 samples (1187.5 bits a second), and adding 1187 before the
      // division rounds to the nearest sample. At 228000 Hz that is 96 samples a bit: 8320 bits
      // make 1597440 samples, 3194880 bytes.
      EXPECT_EQ(fs::file_size(station.dir() / c.file),
                2 * ((4ull * 2080 * 2 * c.rate + 1187) / 2375))
          << "four cycles of 2080 bits, two bytes a sample";
    }
    const auto decoded = station.Run(RDSDECODE_BIN, args);
    EXPECT_EQ(decoded.status, 0) << what << "\n" << decoded.out << decoded.err;
    ExpectPage(decoded.out, page, what);
    EXPECT_THAT(decoded.out, StartsWith(c.file + ": MPX signal, "));
    // Four cycles are 8320 bits, which at 1187.5 bits a second last 7.006 s, shown as 7.0.
    EXPECT_THAT(Line(decoded.out, "Signal"), HasSubstr(std::to_string(c.rate) + " Hz, 7.0 s"));
    // With "auto" the decoder is expected to take the pilot when one was played and to fall back
    // on the subcarrier at level 0; "pilot" and "free" settle it whatever the level.
    const bool pilot = c.carrier == "pilot" || (c.carrier == "auto" && c.pilot != "0");
    EXPECT_THAT(Line(decoded.out, "Signal"),
                HasSubstr(pilot ? "carrier from the pilot" : "carrier from the subcarrier"))
        << what;
    // BlockErrorRate gives -1 when the figure is missing, so this also fails on a report without
    // one.
    EXPECT_EQ(BlockErrorRate(decoded.out), 0.0) << what << "\n" << decoded.out;
    EXPECT_THAT(Line(decoded.out, "Check"), HasSubstr("blocks: all good")) << what;
  }
}

TEST(Air, DumpPlaysAsTheMemoryItWasLoadedWith) {
  Station station;
  station.Load();
  ASSERT_EQ(station.Run(RDSPLAY_BIN, {"--cycles=2", "-o", "eep.raw", "encoder.eep"}).status, 0);
  ASSERT_EQ(station.Run(RDSPLAY_BIN, {"--cycles=2", "-o", "out.raw", "vornik.out"}).status, 0);
  const std::string from_memory = ReadAll(station.dir() / "eep.raw");
  // Guards the comparison below against two empty or truncated files. Two cycles are 4160 bits,
  // about 3.5 s, or some 1.3 MB at the default rate.
  EXPECT_GT(from_memory.size(), 1000000u);
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of binary samples.
  EXPECT_TRUE(from_memory == ReadAll(station.dir() / "out.raw"));
}

TEST(Air, StandardOutputCarriesRawSamples) {
  Station station;
  station.Load();
  ASSERT_EQ(station.Run(RDSPLAY_BIN, {"--seconds=1.5", "-o", "file.raw", "encoder.eep"}).status, 0);
  const auto piped = station.Run(RDSPLAY_BIN, {"--seconds=1.5", "-o", "-", "encoder.eep"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  // 1.5 s at the default 192000 Hz is 288000 samples of two bytes. The exact size also shows that
  // no header or message is mixed into standard output.
  EXPECT_EQ(piped.out.size(), 2u * 288000);
  EXPECT_TRUE(piped.out == ReadAll(station.dir() / "file.raw"));
}

TEST(Air, ModerateNoiseKeepsTheBlockErrorRateLow) {
  Station station;
  station.Load();
  const Page page = Expected(station);
  // The signal has a pilot in both passes; "free" must cope with the noise without it, "pilot"
  // with its help.
  for (const char* carrier : {"free", "pilot"}) {
    ASSERT_EQ(station
                  .Run(RDSPLAY_BIN, {"--snr=10", "--pilot=0.1", "--level=0.3", "--cycles=12", "-o",
                                     "noisy.wav", "encoder.eep"})
                  .status,
              0);
    const auto decoded =
        station.Run(RDSDECODE_BIN, {std::string("--carrier=") + carrier, "noisy.wav"});
    ExpectPage(decoded.out, page, carrier);
    const double rate = BlockErrorRate(decoded.out);
    // Rejects the -1 that stands for a missing figure, which would otherwise pass the upper limit
    // below.
    EXPECT_GE(rate, 0.0) << decoded.out;
    EXPECT_LE(rate, 1.0) << carrier << "\n" << decoded.out;
  }
}

TEST(Air, SyncIsFoundAgainAfterABurstOfNoise) {
  Station station;
  station.Load();
  const Page page = Expected(station);
  ASSERT_EQ(
      station.Run(RDSPLAY_BIN, {"--rate=192000", "--cycles=6", "-o", "air.raw", "encoder.eep"})
          .status,
      0);
  // Half a second of loud noise, 4 s in, as a receiver hears a lightning strike.
  std::string samples = ReadAll(station.dir() / "air.raw");
  // A fixed seed gives the same burst on every run, so the bit positions checked below don't vary.
  std::mt19937 random(11);
  // Indexes count bytes, two a sample: the burst starts at byte 1536000 and covers 192000 bytes.
  // Random values in both bytes spread the samples over the full 16-bit range.
  for (std::size_t i = 2 * 192000 * 4; i < 2 * 192000 * 4 + 2 * 96000; ++i) {
    samples[i] = static_cast<char>(random());
  }
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the decoder opens it.
  std::ofstream(station.dir() / "burst.raw", std::ios::binary) << samples;
  const auto decoded = station.Run(RDSDECODE_BIN, {"--input=mpx", "--rate=192000", "burst.raw"});
  ExpectPage(decoded.out, page, "after the burst");
  // Found, lost in the burst, found again after it. The bits count from the first one
  // given, 0.1 s in: the burst's half second is bits 4631 to 5225.
  const std::string sync = Line(decoded.out, "Sync");
  unsigned long found = 0, lost = 0, again = 0;
  // sscanf stops at the first mismatch, so a count of 3 means that the wording up to the third
  // number matched and that sync was regained.
  ASSERT_EQ(
      std::sscanf(sync.c_str(), "Sync    found at bit %lu, lost at bit %lu, found at bit %lu;",
                  &found, &lost, &again),
      3)
      << decoded.out;
  EXPECT_LT(found, 200u);
  // The loss must be noted near the burst's start at bit 4631, at most 69 bits after it, which is
  // less than three 26-bit blocks. Sync must be back within 375 bits of its end at 5225.
  EXPECT_GT(lost, 4400u);
  EXPECT_LT(lost, 4700u);
  EXPECT_GT(again, 5100u);
  EXPECT_LT(again, 5600u);
  // The groups before the burst and after it all check.
  EXPECT_EQ(decoded.status, 1);
  const auto hex =
      station.Run(RDSDECODE_BIN, {"--input=mpx", "--rate=192000", "--hex", "burst.raw"});
  int good = 0;
  std::istringstream lines(hex.out);
  for (std::string line; std::getline(lines, line);) good += line.find("----") == std::string::npos;
  // Six cycles of 20 groups are 120. The burst's 594 bits touch up to seven groups of 104 bits,
  // and the allowance of 12 leaves five more for finding sync again.
  EXPECT_GE(good, 6 * 20 - 12) << hex.out;
}

TEST(Air, SoundDeviceNullTakesTheSignal) {
  Station station;
  station.Load();
  const auto played = station.Run(RDSPLAY_BIN, {"--device=null", "--seconds=3", "encoder.eep"});
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.err, "");
  // The same path through the short options, at another rate and from the dump instead of the
  // memory image.
  const auto again =
      station.Run(RDSPLAY_BIN, {"-d", "null", "-r", "171000", "-n", "1", "vornik.out"});
  EXPECT_EQ(again.status, 0) << again.err;
}

TEST(Air, SignalEndsThePlayAndTheFileIsComplete) {
  Station station;
  station.Load();
  // --follow keeps the signal's pace, so the file grows at 384 kB a second.
  const pid_t pid =
      station.Start(RDSPLAY_BIN, {"--follow", "--seconds=600", "-o", "air.wav", "encoder.eep"});
  ASSERT_TRUE(WaitFor([&] {
    std::error_code e;
    // On an error file_size returns the largest value of its type, which would pass the size test,
    // so a file not yet created has to be ruled out through the error code. The threshold is 4 s
    // of samples, more than two full cycles of the page.
    return fs::file_size(station.dir() / "air.wav", e) > 2 * 192000 * 4 && !e;
  }));
  ::kill(pid, SIGTERM);
  // Finish rebuilds the output folder from the program's name, so it needs the same one that Start
  // was given. The player must end by the signal itself, not by a normal exit.
  const auto ended = station.Finish(pid, RDSPLAY_BIN);
  EXPECT_EQ(ended.signal, SIGTERM) << ended.err;
  const auto decoded = station.Run(RDSDECODE_BIN, {"air.wav"});
  EXPECT_EQ(decoded.status, 0) << decoded.out << decoded.err;
  EXPECT_THAT(decoded.out, HasSubstr("Valley FM"));
}

TEST(Air, GnuRadioDecodesThePlayersSignal) {
  // GNU Radio's RDS decoder (gr-rds) shares nothing with ours: its own filters, Costas
  // loop, symbol sync and group decoder.
  Station station;
  // Asked before the station is loaded, so a machine without the decoder skips the test without
  // running the loader.
  const auto check = station.Run(GR_RDS_SCRIPT, {"--check"});
  if (check.status != 0) GTEST_SKIP() << "GNU Radio with gr-rds is not installed: " << check.err;
  station.Load();
  ASSERT_EQ(
      station.Run(RDSPLAY_BIN, {"--rate=171000", "--cycles=8", "-o", "air.raw", "encoder.eep"})
          .status,
      0);
  const auto decoded = station.Run(GR_RDS_SCRIPT, {"--rate=171000", "air.raw"});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_THAT(decoded.out, HasSubstr("PI 2F3C\n"));
  EXPECT_THAT(decoded.out, HasSubstr("PS \"VALLEY  \"\n"));
  // The pattern has no closing quote, so whatever follows the sentence in the text field is left
  // open.
  EXPECT_THAT(decoded.out,
              HasSubstr("RT \"Valley FM: music, news and the weather for the valley, all day."));
}

TEST(Air, GnuRadiosOwnSignalDecodes) {
  // A signal that neither rdsplay nor the loader made: GNU Radio's RDS encoder (gr-rds) with
  // its own group builder, modulated by GNU Radio's blocks at 190000 Hz.
  Station station;
  // No Load() in this test: the decoder gets nothing that the loader wrote.
  const auto check = station.Run(GR_RDS_SCRIPT, {"--check"});
  if (check.status != 0) GTEST_SKIP() << "GNU Radio with gr-rds is not installed: " << check.err;
  const auto made = station.Run(GR_RDS_ENCODE_SCRIPT, {"--seconds=8", "gnuradio.raw"});
  ASSERT_EQ(made.status, 0) << made.err;
  // The rate must equal the one the script modulates at, since the raw file can't state it.
  const auto decoded = station.Run(RDSDECODE_BIN, {"--input=mpx", "--rate=190000", "gnuradio.raw"});
  EXPECT_EQ(decoded.status, 0) << decoded.out;
  EXPECT_EQ(Line(decoded.out, "PI"), "PI      D393");
  EXPECT_EQ(Line(decoded.out, "PS"), "PS      \"GNURADIO\"");
  EXPECT_THAT(Line(decoded.out, "RT"),
              StartsWith("RT      \"Radiotext from GNU Radio's RDS encoder "));
  EXPECT_THAT(Line(decoded.out, "Signal"), HasSubstr("carrier from the pilot"));
  EXPECT_EQ(BlockErrorRate(decoded.out), 0.0) << decoded.out;
}

}  // namespace
}  // namespace rdsplay::test
