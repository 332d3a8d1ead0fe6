// The run sequence in process, on a recording link and scripted keys: which
// passes run, what goes to the port and the console, and what is left.
#include "run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "link_fakes.h"
#include "wire/bus.h"
#include "wire/timing.h"

namespace vornik {
namespace {

constexpr std::uint8_t kSet = 0x90 | kReadyBit;
constexpr std::uint8_t kClear = 0x90;
// The writes of one pass. A run adds a single idle write before its first pass, hence the sums 1 +
// kLoadWrites and 1 + 2 * kLoadWrites in the tests.
constexpr std::size_t kLoadWrites = 17 * kPageWrites + 1;

const std::string kBanner =
    "\nBuilds RDS groups 0A, 2A, 4A with checkwords\nand programs them into the encoder's "
    "memory.\n";

// A file that cannot be opened gives an empty string, not an error.
std::string file_text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fixed date and time keep the clock-time group the same from run to run.
Clock fixed_clock() {
  return Clock{[] { return Date{2026, 12, 22}; }, [] { return TimeOfDay{13, 5}; }};
}

// One run in a scratch directory, the ready line alternating clear and set
// unless a test scripts it, so that every wait ends at its second status read.
class InProcessRun : public testing::Test {
 protected:
  // The run writes vornik.out into the current directory, so each test works in a scratch
  // directory of its own.
  void SetUp() override {
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  // Runs before the members are destroyed, so the process has left the scratch directory by the
  // time it is removed.
  void TearDown() override { std::filesystem::current_path(home_); }

  int run_with(std::vector<std::string> args, std::vector<ScriptedKeyboard::Arrival> keys = {},
               std::vector<std::uint8_t> statuses = {}) {
    if (statuses.empty()) {
      for (int i = 0; i < 8; ++i) statuses.insert(statuses.end(), {kClear, kSet});
    }
    link_ = std::make_unique<RecordingLink>(statuses);
    keys_ = std::make_unique<ScriptedKeyboard>(*link_, keys);
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    out_ = std::make_unique<Captured>();
    err_ = std::make_unique<Captured>();
    // A second that ends before the first batch: a batch count of 0.
    std::time_t now = 100;
    const Devices devices{*keys_,
                          [this](std::uint16_t port, std::uint16_t printer) {
                            ++opens;
                            opened_port = port;
                            opened_printer = printer;
                            return std::make_unique<Forward>(*link_, close_error, failing_write);
                          },
                          [&] {
                            ++clock_reads;
                            return now++;
                          },
                          [] {}, keys_at_terminal};
    return run(argv, fixed_clock(), devices, out_->file, err_->file);
  }
  std::string out() const { return out_->str(); }
  std::string err() const { return err_->str(); }
  bool keys_at_terminal = false;

  static std::string fixture(const std::string& name) {
    return std::string(FIXTURES) + "/config/" + name;
  }

  // Hands the calls to the recording link that the test keeps; its close
  // fails with `close_error` unless that is empty, and its write number
  // `failing_write` (counted from 1; 0 for none) fails as a port that has gone
  // away does.
  class Forward : public Link {
   public:
    Forward(Link& to, const std::string& close_error, std::size_t failing_write)
        : to_(to), close_error_(close_error), failing_write_(failing_write) {}
    void write_data(std::uint16_t port, std::uint8_t value) override {
      // Counts before it forwards, so a failing write is never recorded: when write 100 fails, the
      // recording holds 99.
      if (++writes_ == failing_write_) {
        throw LinkError("/dev/parport0: cannot write: Input/output error");
      }
      to_.write_data(port, value);
    }
    std::uint8_t read_status(std::uint16_t printer) override { return to_.read_status(printer); }
    void close() override {
      if (!close_error_.empty()) throw LinkError(close_error_);
    }

   private:
    Link& to_;
    const std::string& close_error_;
    std::size_t failing_write_;
    std::size_t writes_ = 0;
  };

  // Skips the idle write at the front and then n whole passes. The recording must already hold
  // pass n, so check its size first: for n = 1 the range starts at index 1 + kLoadWrites.
  std::vector<std::uint8_t> pass(std::size_t n) const {
    const auto first = link_->writes.begin() + 1 + static_cast<std::ptrdiff_t>(n * kLoadWrites);
    return {first, first + static_cast<std::ptrdiff_t>(kLoadWrites)};
  }

  ScratchDir dir_;
  std::filesystem::path home_;
  std::unique_ptr<RecordingLink> link_;
  std::unique_ptr<ScriptedKeyboard> keys_;
  std::unique_ptr<Captured> out_, err_;
  std::string close_error;
  std::size_t failing_write = 0;
  int opens = 0;
  std::uint16_t opened_port = 0, opened_printer = 0;
  int clock_reads = 0;
};

TEST_F(InProcessRun, CtModeZeroIsOnePass) {
  EXPECT_EQ(run_with({fixture("station.dat")}), 0);
  EXPECT_EQ(out(), kBanner + "\nChecking CPU speed... 0\nLoading... OK\n\n");
  EXPECT_EQ(err(), "");
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(opened_port, 888);
  EXPECT_EQ(opened_printer, 0);
  EXPECT_EQ(clock_reads, 4) << "one calibration";
  EXPECT_EQ(link_->reads, 2u) << "one wait";
  ASSERT_EQ(link_->writes.size(), 1 + kLoadWrites);
  EXPECT_EQ(link_->writes.front(), 0) << "the bus idle before the calibration";
  // The last write of a load leaves the bus at 0, just as it was before the first.
  EXPECT_EQ(link_->writes.back(), 0);
  EXPECT_TRUE(std::filesystem::exists("vornik.out"));
}

// " OK" only once the encoder has kept the load; the error on a line of its own.
TEST_F(InProcessRun, AnEncoderThatCannotKeepTheLoadEndsWithStatusOneAndNoOk) {
  close_error = "encoder.eep: cannot save the encoder memory: No space left on device";
  EXPECT_EQ(run_with({fixture("station.dat")}), 1);
  // The load itself succeeded and closing the link failed, so the line ends without a verdict and
  // the error goes to stderr.
  EXPECT_EQ(out(), kBanner + "\nChecking CPU speed... 0\nLoading...\n");
  EXPECT_EQ(err(), "vornik: " + close_error + "\n");
  EXPECT_EQ(link_->writes.size(), 1 + kLoadWrites);
  EXPECT_TRUE(std::filesystem::exists("vornik.out")) << "the load went out: its dump is kept";
}

TEST_F(InProcessRun, AWriteThatFailsInTheLoadEndsItWithStatusOneAndNoOk) {
  struct Case {
    const char* fixture;
    std::size_t failing_write;
  };
  // In the first page, in the last write of the load, in the second pass.
  for (const Case c : {Case{"station.dat", 100}, Case{"station.dat", 1 + kLoadWrites},
                       Case{"station_ct1.dat", 1 + kLoadWrites + 2000}}) {
    SCOPED_TRACE(c.failing_write);
    failing_write = c.failing_write;
    EXPECT_EQ(run_with({fixture(c.fixture)}), 1);
    EXPECT_EQ(out(), kBanner + "\nChecking CPU speed... 0\nLoading...\n");
    EXPECT_EQ(err(), "vornik: /dev/parport0: cannot write: Input/output error\n");
    EXPECT_EQ(link_->writes.size(), c.failing_write - 1) << "nothing after the failed write";
    EXPECT_FALSE(std::filesystem::exists("vornik.out")) << "no dump of a load that broke off";
  }
  failing_write = 1;  // the write that sets the bus idle, before the calibration
  EXPECT_EQ(run_with({fixture("station.dat")}), 1);
  // Failing before the calibration leaves the banner alone on stdout, without the start of a line
  // to finish.
  EXPECT_EQ(out(), kBanner);
  EXPECT_EQ(err(), "vornik: /dev/parport0: cannot write: Input/output error\n");
}

TEST_F(InProcessRun, AnErrorAfterAnAbortStartsOnALineOfItsOwn) {
  // A dump that cannot be written is refused before the load: the memory that cannot be saved
  // after it is what is left to fail there.
  close_error = "encoder.eep: cannot save the encoder memory: No space left on device";
  EXPECT_EQ(run_with({fixture("station.dat")}, {{0, kEsc}}, {kSet}), 1);
  EXPECT_EQ(out(), kBanner + "\nChecking CPU speed... 0\nLoading... ABORTED\n");
  EXPECT_EQ(err(), "vornik: " + close_error + "\n");
}

TEST_F(InProcessRun, ClockTimeModesRunASecondPassWithoutTheClockTimeGroup) {
  EXPECT_EQ(run_with({fixture("station.dat")}), 0);
  // Copies the writes of a run without clock time before the next run replaces the link; they are
  // the yardstick for the later passes.
  const std::vector<std::uint8_t> plain = pass(0);
  const std::string plain_dump = file_text_of("vornik.out");
  for (const char* name : {"station_ct1.dat", "station_ct2.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run_with({fixture(name)}), 0);
    EXPECT_EQ(out(), kBanner + "\nChecking CPU speed... 0\nLoading... OK\n\n");
    EXPECT_EQ(opens, 2) << "the link is opened once a run";
    EXPECT_EQ(clock_reads, 8) << "one calibration a run";
    EXPECT_EQ(link_->reads, 4u) << "two waits";
    ASSERT_EQ(link_->writes.size(), 1 + 2 * kLoadWrites);
    EXPECT_NE(pass(0), plain) << "the first pass carries the clock-time group";
    EXPECT_EQ(pass(1), plain) << "the second pass does not";
    // The dump holds the groups without the clock-time group, whichever mode was used.
    EXPECT_EQ(file_text_of("vornik.out"), plain_dump);
    // Sets the counters back to their values after the first run, so the second file also expects
    // 2 opens and 8 clock reads.
    opens = 1;
    clock_reads = 4;
  }
}

TEST_F(InProcessRun, EscAbortsTheFirstPassAndIsTakenAtTheEnd) {
  for (const char* name : {"station.dat", "station_ct1.dat"}) {
    SCOPED_TRACE(name);
    // An encoder whose ready line stays set: only the Esc ends the wait.
    EXPECT_EQ(run_with({fixture(name)}, {{0, 'x'}, {0, kEsc}, {0, 'y'}}, {kSet}), kStatusAborted);
    EXPECT_EQ(out(), kBanner + "\nChecking CPU speed... 0\nLoading... ABORTED");
    EXPECT_EQ(link_->writes, std::vector<std::uint8_t>{0}) << "only the idle bus";
    EXPECT_EQ(keys_->taken, (std::vector<std::uint16_t>{'x', kEsc, 'y'}));
    EXPECT_TRUE(keys_->waiting().empty());
    EXPECT_TRUE(std::filesystem::exists("vornik.out"));
  }
}

// At a terminal, a wait without a pulse is named once after 5 seconds; it
// goes on until Esc.
TEST_F(InProcessRun, AnOperatorIsToldOnceThatNoPulseHasCome) {
  keys_at_terminal = true;
  // A read about every millisecond: the Esc comes after some 6 seconds.
  EXPECT_EQ(run_with({fixture("station.dat")}, {{6000, kEsc}}, {kClear}), kStatusAborted);
  EXPECT_EQ(out(), kBanner + "\nChecking CPU speed... 0\nLoading...\n ABORTED");
  EXPECT_EQ(err(),
            "vornik: no ready pulse from the encoder on printer 0 yet after 5 s: check the cable "
            "and the encoder's power (Esc gives up)\n");
}

TEST_F(InProcessRun, EscDuringTheSecondWaitKeepsTheFirstPass) {
  // The first wait ends at the second status read; the Esc comes after it.
  EXPECT_EQ(run_with({fixture("station_ct1.dat")}, {{3, kEsc}}), kStatusAborted);
  EXPECT_EQ(out(), kBanner + "\nChecking CPU speed... 0\nLoading... ABORTED");
  EXPECT_EQ(link_->writes.size(), 1 + kLoadWrites);
}

TEST_F(InProcessRun, DirectLoadWithClockTimeDigitSendsTheBitFileTwice) {
  // 2080 bits are 20 groups of 104, the size of the four PS and sixteen RT groups together.
  std::ofstream("bits.txt") << std::string(2080, '1');
  EXPECT_EQ(run_with({fixture("station_ct2.dat"), "bits.txt"}), 0);
  EXPECT_EQ(out(), kBanner + "\nChecking CPU speed... 0\nLoading... OK\n\n");
  EXPECT_EQ(link_->reads, 4u);
  ASSERT_EQ(link_->writes.size(), 1 + 2 * kLoadWrites);
  // The bits come ready-made from the file, so nothing in them changes between the passes,
  // whatever the clock-time digit says.
  EXPECT_EQ(pass(0), pass(1));
  EXPECT_FALSE(std::filesystem::exists("vornik.out"));
}

TEST_F(InProcessRun, TheUsagePathOpensNoLinkAndDrainsTheKeys) {
  EXPECT_EQ(run_with({}, {{0, 'a'}, {0, kEsc}}), 0);
  EXPECT_EQ(opens, 0);
  EXPECT_TRUE(link_->writes.empty());
  // Keys typed during a run that does nothing but print its usage are taken all the same, the Esc
  // included.
  EXPECT_EQ(keys_->taken, (std::vector<std::uint16_t>{'a', kEsc}));
}

TEST_F(InProcessRun, ALinkErrorEndsTheRunWithStatusOne) {
  const std::string path = fixture("station.dat");
  const std::vector<const char*> argv{path.c_str()};
  Captured out, err;
  // Serves just to construct the keyboard. Its read count stays 0, so the key scripted for 0 reads
  // is waiting from the start.
  RecordingLink unused;
  ScriptedKeyboard keys(unused, {{0, 'k'}});
  const Devices devices{keys,
                        [](std::uint16_t, std::uint16_t) -> std::unique_ptr<Link> {
                          throw LinkError("/dev/parport0: cannot open: No such device");
                        },
                        [] { return std::time_t{0}; }, [] {}};
  EXPECT_EQ(run(argv, fixed_clock(), devices, out.file, err.file), 1);
  // The link is opened after the banner and before the calibration, so no "Checking CPU speed"
  // line appears.
  EXPECT_EQ(out.str(), kBanner);
  EXPECT_EQ(err.str(), "vornik: /dev/parport0: cannot open: No such device\n");
  EXPECT_FALSE(std::filesystem::exists("vornik.out"));
  // The waiting keys are drained on the error path too.
  EXPECT_EQ(keys.taken, std::vector<std::uint16_t>{'k'});
}

}  // namespace
}  // namespace vornik
