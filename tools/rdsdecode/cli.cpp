/*
 * Takes one decoding run from the argument list to the exit status. Parse fills the Options, and
 * Run opens the file and picks a reading loop, Stream for bytes or StreamSoundFile for samples.
 * The loop feeds a Pipeline, whose GroupReader calls back with the groups it completes; the
 * Pipeline passes them through its Summary to the comparison or the chosen output and flushes
 * after each successful feed. Finish has to come last, as it ends the reader, writes the closing
 * report and derives the exit status.
 */
#include "cli.h"

#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "common/command_line.h"
#include "common/station_file.h"
#include "compare.h"
#include "report.h"
#include "version.h"

namespace rdsdecode {
namespace {

// A dump or memory image is far smaller than this.
constexpr std::size_t kMaxDumpBytes = 1024 * 1024;

// Fixed text, not built from the constants: the default rate and the exit statuses are spelled out
// here and have to be changed together with the code.
constexpr std::string_view kUsage =
    "usage: rdsdecode [OPTION]... FILE\n"
    "       rdsdecode --compare DUMP [OPTION]... CAPTURE\n"
    "Decodes the RDS groups of a bit file or bit stream (vornik.out), an encoder\n"
    "memory image (encoder.eep) or hex group lines of an RDS decoder, and checks\n"
    "every checkword. FILE \"-\" is standard input; input is decoded as it arrives.\n"
    "\n"
    "  -j, --json             one JSON object per group, as each is decoded\n"
    "  -x, --hex              one hex line per group, as each is decoded\n"
    "  -c, --charset=SET      show characters as cp437 (the default) or rds\n"
    "  -i, --input=KIND       read the input as bits, eeprom, hex or mpx (default: by\n"
    "                         content; a WAV or FLAC file is an MPX signal)\n"
    "  -r, --rate=HZ          an MPX signal's samples a second, raw signed 16-bit\n"
    "                         little-endian (default 192000; a WAV or FLAC file's own)\n"
    "      --carrier=HOW      an MPX signal's carrier from the pilot, free (from the\n"
    "                         subcarrier alone) or auto (the pilot while there is one)\n"
    "  -p, --pi=XXXX          keep only the station with this PI code\n"
    "  -f, --follow=N[s]      print the summary again every N groups (every N seconds\n"
    "                         with \"s\") while the input goes on\n"
    "      --compare=DUMP     check that CAPTURE carries the 20 groups of DUMP (a loader\n"
    "                         dump or encoder memory image)\n"
    "  -h, --help             show this text\n"
    "  -V, --version          show the version\n"
    "\n"
    "Exit status: 0 all blocks good (with --compare: every group received as loaded),\n"
    "1 a block or group is faulty (with --compare: a group missing or different),\n"
    "2 the file or an option is unusable.\n";

// Run looks at `error` first, then at `help` and `version`. With any of them set the options may
// be incomplete, because Parse can return before it has filled them.
struct Parsed {
  Options options;
  bool help = false;
  bool version = false;
  std::string error;  // a usage mistake
};

constexpr station::Choice<Charset> kCharsets[] = {{"cp437", Charset::kCp437},
                                                  {"rds", Charset::kRdsBasic}};
constexpr station::Choice<InputKind> kInputKinds[] = {{"bits", InputKind::kBits},
                                                      {"eeprom", InputKind::kEeprom},
                                                      {"hex", InputKind::kHex},
                                                      {"mpx", InputKind::kMpx}};
constexpr station::Choice<CarrierRecovery> kCarriers[] = {{"auto", CarrierRecovery::kAuto},
                                                          {"pilot", CarrierRecovery::kPilot},
                                                          {"free", CarrierRecovery::kFree}};

// A sample rate that can carry the 57 kHz subcarrier.
bool SampleRate(std::string_view text, unsigned& rate) {
  // Seven digits are enough for the upper limit of 1000000 and cannot overflow std::stoul, and the
  // digits-only test keeps out signs, spaces and text that it would throw on.
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != text.npos) {
    return false;
  }
  const unsigned long value = std::stoul(std::string(text));
  if (value < kMpxMinRate || value > kMpxMaxRate) return false;
  rate = static_cast<unsigned>(value);
  return true;
}

// The prefix is optional: "0xC201" and "C201" both reach HexWord as "C201".
std::optional<std::uint16_t> PiCode(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  return HexWord(text);
}

// "10s" sets follow_seconds to 10 and "10" sets follow_groups to 10; a text that is refused
// changes neither.
bool FollowPeriod(std::string_view text, Options& options) {
  const bool seconds = text.ends_with("s");
  if (seconds) text.remove_suffix(1);
  // Nine digits at most keep the value below 1000000000, so it fits the unsigned seconds field and
  // the loop needs no overflow test.
  if (text.empty() || text.size() > 9) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // Zero is refused because both fields use 0 to mean that no summary is repeated.
  if (value == 0) return false;
  if (seconds) {
    options.follow_seconds = static_cast<unsigned>(value);
  } else {
    options.follow_groups = value;
  }
  return true;
}

Parsed Parse(const std::vector<std::string>& args) {
  Parsed parsed;
  Options& options = parsed.options;
  bool json = false;
  bool hex = false;
  // The rules write into the locals and into `parsed` while ReadOptions goes through the
  // arguments, so these are read only after it returns. The order of the options does not matter
  // for the exclusions, which are checked afterwards.
  const station::OptionRule rules[] = {
      station::FlagRule("json", 'j', json),
      station::FlagRule("hex", 'x', hex),
      station::ChoiceRule<Charset>("charset", 'c', kCharsets, options.charset),
      {"input", 'i', station::Alternatives<InputKind>(kInputKinds),
       [&](std::string_view value) {
         options.input = station::Chosen<InputKind>(kInputKinds, value);
         return options.input.has_value();
       }},
      {"pi", 'p', "four hex digits",
       [&](std::string_view value) {
         options.pi = PiCode(value);
         return options.pi.has_value();
       }},
      {"follow", 'f', "a number of groups or of seconds (10s)",
       [&](std::string_view value) { return FollowPeriod(value, options); }},
      {"compare", 0, "a file name",
       [&](std::string_view value) {
         options.compare = value;
         return true;
       }},
      {"rate", 'r', "a sample rate from 128000 to 1000000 Hz",
       [&](std::string_view value) { return SampleRate(value, options.rate); }},
      station::ChoiceRule<CarrierRecovery>("carrier", 0, kCarriers, options.carrier),
      station::FlagRule("help", 'h', parsed.help),
      station::FlagRule("version", 'V', parsed.version),
  };
  const station::ReadArguments read = station::ReadOptions(args, rules);
  if (!read.mistake.empty()) {
    parsed.error = read.mistake;
    return parsed;
  }
  // Returns before the operand checks, so --help and --version work without a file.
  if (parsed.help || parsed.version) return parsed;
  const std::size_t files = read.operands.size();
  if (json && hex) {
    parsed.error = "--json and --hex exclude each other";
  } else if (files == 0) {
    parsed.error = "no file given";
  } else if (files > 1) {
    parsed.error = "more than one file";
  } else if (!parsed.options.compare.empty() && (json || hex)) {
    parsed.error = "--compare writes its own report: no --json or --hex";
  } else if ((parsed.options.follow_groups || parsed.options.follow_seconds) &&
             (json || hex || !parsed.options.compare.empty())) {
    parsed.error = "--follow repeats the summary: not with --json, --hex or --compare";
  }
  if (files >= 1) parsed.options.file = read.operands.front();
  parsed.options.output = json ? Output::kJson : hex ? Output::kHex : Output::kReport;
  return parsed;
}

std::string Reason(int error) { return std::strerror(error); }

// One decoding run: the groups of the input go to the chosen output as they come.
class Pipeline {
 public:
  // Keeps references to `options` and both streams and a plain pointer to the comparison, so all
  // of them must outlive the pipeline; the name is copied. The reader's callback captures `this`,
  // so the object must stay where it was built.
  Pipeline(const Options& options, std::string_view name, std::ostream& out, std::ostream& err,
           Comparison* comparison)
      : options_(options),
        name_(name),
        out_(out),
        err_(err),
        comparison_(comparison),
        summary_(options.pi),
        reader_(options.input, [this](const Group& g, std::string_view t) { OnGroup(g, t); }),
        last_follow_(std::chrono::steady_clock::now()) {}

  // False when the input turned out unusable or the output cannot be written.
  bool Feed(std::string_view chunk) {
    // False has two causes, which callers tell apart with output_failed(): a failed output ends
    // the run at once, while a reader error is left for Finish to report.
    if (!reader_.Feed(chunk)) return false;
    return Flush();
  }
  bool FeedSamples(const float* samples, std::size_t count) {
    if (!reader_.FeedSamples(samples, count)) return false;
    return Flush();
  }
  void UseMpx(unsigned rate) { reader_.UseMpx(rate, options_.carrier); }

  // Called when the input pauses or after each read: the summary of --follow.
  void Tick() {
    // A count equal to that of the last summary means nothing new to show, so an idle input does
    // not print the same summary over and over.
    if (options_.follow_seconds == 0 || summary_.groups() == followed_groups_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_follow_ >= std::chrono::seconds(options_.follow_seconds)) {
      WriteSummary();
      Flush();
      last_follow_ = now;
    }
  }

  // -1 means there is no deadline, and Stream then goes straight to a blocking read. Otherwise the
  // cast drops the fraction of a millisecond and the added 1 makes up for it, so that poll does
  // not end just before the deadline: 1499.6 ms left gives 1500.
  int MillisecondsToTick() const {
    if (options_.follow_seconds == 0) return -1;
    const auto due = last_follow_ + std::chrono::seconds(options_.follow_seconds);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        due - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()) + 1);
  }

  int Finish() {
    // A reader that failed during a feed is not finished again. Finishing can itself bring up an
    // error, hence the second test.
    if (reader_.error().empty()) reader_.Finish();
    if (!reader_.error().empty()) {
      // Groups decoded before the error go out ahead of the message.
      Flush();
      err_ << "rdsdecode: " << name_ << ": " << reader_.error() << "\n";
      return kExitUnusable;
    }
    const SyncLog* sync = reader_.sync_log();
    // Without synchronisation there may be no group to carry a fault, so one is added to the
    // summary before the report is written and the exit status taken. JSON and hex output have no
    // report and get it on the error stream.
    if (sync && !sync->ever_found()) {
      const std::string fault =
          "no block synchronisation found in " + std::to_string(sync->bits) + " bits";
      summary_.AddFault(fault);
      if (options_.output != Output::kReport)
        err_ << "rdsdecode: " << name_ << ": " << fault << "\n";
    }
    bool all_matched = false;
    if (comparison_) {
      all_matched = comparison_->Write(out_, options_.compare, name_);
    } else if (options_.output == Output::kReport) {
      WriteSummary();
    }
    if (!Flush()) return kExitUnusable;
    // With a comparison the match alone decides the status; faulty blocks elsewhere in the capture
    // do not count here.
    if (comparison_) return all_matched ? kExitGood : kExitFaults;
    // Blocks in sync that failed count even when no group took them.
    const bool failed_in_sync = sync && sync->failed > 0;
    return summary_.faults() == 0 && !failed_in_sync ? kExitGood : kExitFaults;
  }

  bool output_failed() const { return output_failed_; }

 private:
  // Runs inside the reader's calls, once for each group. It cannot stop the reader, so after a
  // failed output the remaining groups of the chunk are dropped here.
  void OnGroup(const Group& group, std::string_view time) {
    if (output_failed_) return;
    const Summary::Added added = summary_.Add(group, time);
    // A group that the summary gives no section goes no further, so the comparison and the output
    // see the same selection as the summary.
    if (added.section == nullptr) return;
    if (comparison_) {
      comparison_->Add(group, time);
      return;
    }
    if (options_.output == Output::kJson) {
      out_ << JsonLine(added.section->station, group, added.news, options_.charset) << '\n';
    } else if (options_.output == Output::kHex) {
      out_ << HexText(group) << '\n';
    }
    // Faults are told at once only where no report will list them. In report mode the summary is
    // repeated at multiples of follow_groups: with 50, after groups 50, 100 and 150.
    if (options_.output != Output::kReport) {
      for (const std::string& fault : added.faults) {
        err_ << "rdsdecode: " << name_ << ": " << fault << "\n";
      }
    } else if (options_.follow_groups > 0 && summary_.groups() % options_.follow_groups == 0) {
      WriteSummary();
    }
  }

  void WriteSummary() {
    InputFacts facts;
    facts.kind = reader_.kind();
    facts.image_bits = reader_.image_bits();
    facts.sync = reader_.sync_log();
    facts.mpx = reader_.mpx_facts();
    summary_.Write(out_, name_, facts, options_.charset);
    followed_groups_ = summary_.groups();
  }

  // Everything decoded so far goes out before more input is awaited.
  bool Flush() {
    if (output_failed_) return false;
    // A failing stream need not set errno, so it is cleared first; otherwise a value left by some
    // earlier call could be printed as the reason. The flag set below makes later calls return
    // early, so the message appears once.
    errno = 0;
    out_.flush();
    if (!out_) {
      // A failed write leaves its reason in errno.
      err_ << "rdsdecode: standard output: cannot write"
           << (errno != 0 ? ": " + Reason(errno) : std::string()) << "\n";
      output_failed_ = true;
      return false;
    }
    return true;
  }

  const Options& options_;
  std::string name_;
  std::ostream& out_;
  std::ostream& err_;
  Comparison* comparison_;
  Summary summary_;
  GroupReader reader_;
  std::chrono::steady_clock::time_point last_follow_;
  std::uint64_t followed_groups_ = 0;
  bool output_failed_ = false;
};

// Decodes whatever one read returns, so a slow pipe is followed without waiting for a full buffer.
// The descriptor stays open; closing it is up to the caller.
int Stream(int fd, const std::string& name, Pipeline& pipeline, std::ostream& err) {
  std::vector<char> buffer(1 << 16);
  while (true) {
    const int wait = pipeline.MillisecondsToTick();
    if (wait >= 0) {
      pollfd poll_fd{fd, POLLIN, 0};
      // Only a timeout ticks and polls again. The end of the input also makes the descriptor
      // ready, and the read below then returns 0 and ends the loop.
      const int ready = poll(&poll_fd, 1, wait);
      if (ready == 0) {
        pipeline.Tick();
        continue;
      }
    }
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err << "rdsdecode: " << name << ": cannot read: " << Reason(errno) << "\n";
      return kExitUnusable;
    }
    if (n == 0) break;
    if (!pipeline.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      if (pipeline.output_failed()) return kExitUnusable;
      break;  // the reader's error is told by Finish
    }
    pipeline.Tick();
  }
  return pipeline.Finish();
}

// A WAV or FLAC file (or another that libsndfile reads by its header), by its first bytes.
bool IsSoundFile(int fd) {
  char head[4];
  // pread leaves the file position alone, so whoever reads next still gets these four bytes. It
  // fails on a pipe, which is then read as plain bytes, as is a file shorter than four bytes.
  const ssize_t n = pread(fd, head, sizeof head, 0);
  if (n != sizeof head) return false;
  const std::string_view magic(head, sizeof head);
  return magic == "RIFF" || magic == "RF64" || magic == "fLaC" || magic == "OggS" ||
         magic == "FORM";
}

// The samples of a sound file, its first channel, into the pipeline. The file takes the
// descriptor and closes it.
int StreamSoundFile(int fd, const std::string& name, Pipeline& pipeline, std::ostream& err) {
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, 1);
  if (!file) {
    close(fd);
    err << "rdsdecode: " << name << ": cannot read the sound file: " << sf_strerror(nullptr)
        << "\n";
    return kExitUnusable;
  }
  if (info.samplerate < static_cast<int>(kMpxMinRate) ||
      info.samplerate > static_cast<int>(kMpxMaxRate) || info.channels < 1) {
    err << "rdsdecode: " << name << ": a sample rate of " << info.samplerate
        << " Hz cannot carry the 57 kHz subcarrier (128000 to 1000000 Hz)\n";
    sf_close(file);
    return kExitUnusable;
  }
  // The rate comes from the file's header and --rate is not consulted. The call stands before the
  // first FeedSamples so that the reader knows the rate when samples arrive.
  pipeline.UseMpx(static_cast<unsigned>(info.samplerate));
  const std::size_t channels = static_cast<std::size_t>(info.channels);
  std::vector<float> frames(8192 * channels);
  std::vector<float> first;
  // -1 means undecided: Finish then gives the status, also after a reader error. A failed read or
  // output stores kExitUnusable instead, and Finish is skipped.
  int status = -1;
  while (true) {
    // The count is in frames of one sample per channel, which is why the buffer holds 8192 times
    // the channels. A result of 0 can mean the end or an error, and sf_error tells which.
    const sf_count_t n = sf_readf_float(file, frames.data(), 8192);
    if (n <= 0) {
      if (sf_error(file) != SF_ERR_NO_ERROR) {
        err << "rdsdecode: " << name << ": cannot read the sound file: " << sf_strerror(file)
            << "\n";
        status = kExitUnusable;
      }
      break;
    }
    const float* samples = frames.data();
    if (channels > 1) {
      first.resize(static_cast<std::size_t>(n));
      // The samples of a frame lie side by side: with two channels the first channel is at indices
      // 0, 2, 4 and so on.
      for (std::size_t i = 0; i < first.size(); ++i) first[i] = frames[i * channels];
      samples = first.data();
    }
    if (!pipeline.FeedSamples(samples, static_cast<std::size_t>(n))) {
      if (pipeline.output_failed()) status = kExitUnusable;
      break;
    }
    pipeline.Tick();
  }
  sf_close(file);
  return status >= 0 ? status : pipeline.Finish();
}

// How messages name FILE.
std::string ShownName(const std::string& file) { return file == "-" ? "standard input" : file; }

// Opens FILE ("-": standard input) for reading; -1 with `error` set when it cannot.
int OpenInput(const std::string& file, std::string& error) {
  // This descriptor was not opened here, so callers compare with STDIN_FILENO before they close
  // what they get.
  if (file == "-") return STDIN_FILENO;
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open: " + Reason(errno);
    return -1;
  }
  struct stat info {};
  // Opening a directory for reading succeeds and only a later read would fail, so it is caught
  // here with a clearer message.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    error = "is a directory";
    return -1;
  }
  return fd;
}

// `error` must be empty on entry, because the result is taken from it at the end. `content` may be
// filled even when the result is false.
bool ReadSmallFile(const std::string& file, std::string& content, std::string& error) {
  const int fd = OpenInput(file, error);
  if (fd < 0) return false;
  station::WholeFile read = station::ReadWhole(fd, kMaxDumpBytes);
  if (fd != STDIN_FILENO) close(fd);
  if (read.error) {
    error = "cannot read: " + read.error.why();
  } else if (read.too_long) {
    error = "too large for a loader dump or encoder memory image";
  }
  content = std::move(read.bytes);
  return error.empty();
}

// The 20 groups the loader wrote, from its dump or the encoder's memory image.
bool LoadedGroups(const std::string& file, std::vector<Group>& groups, std::ostream& err) {
  std::string content;
  std::string error;
  if (ReadSmallFile(file, content, error)) {
    // Accepts exactly 4 PS and 16 RT groups, judged by the count and by a PS group standing first.
    // A synchronised bit stream is refused even with 20 groups, as its groups have a place in a
    // stream and not a memory slot. `groups` is written only on success.
    const Input input = ReadInput(content, DetectInput(content));
    if (!input.error.empty()) {
      error = input.error;
    } else if (input.synced || input.groups.size() != kPsGroups + kRtGroups ||
               input.groups.front().place.kind != Place::Kind::kPs) {
      error = "not a loader dump or encoder memory image of 20 groups";
    } else {
      groups = input.groups;
      return true;
    }
  }
  err << "rdsdecode: " << ShownName(file) << ": " << error << "\n";
  return false;
}

}  // namespace

// The content goes in as one chunk and Tick is not called, so follow_seconds has no effect here,
// while follow_groups still works.
int Decode(std::string_view content, std::string_view name, const Options& options,
           std::ostream& out, std::ostream& err) {
  Pipeline pipeline(options, name, out, err, nullptr);
  if (options.input == InputKind::kMpx) pipeline.UseMpx(options.rate ? options.rate : 192000);
  if (!pipeline.Feed(content) && pipeline.output_failed()) return kExitUnusable;
  return pipeline.Finish();
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Parsed parsed = Parse(args);
  if (!parsed.error.empty()) {
    err << station::UsageMistake("rdsdecode", parsed.error);
    return kExitUnusable;
  }
  if (parsed.help) {
    out << kUsage;
    return kExitGood;
  }
  if (parsed.version) {
    out << "rdsdecode " << STATION_VERSION << "\n";
    return kExitGood;
  }
  const Options& options = parsed.options;
  std::unique_ptr<Comparison> comparison;
  // The dump is read and checked before the capture is opened, so an unusable dump ends the run
  // without reading any of the capture.
  if (!options.compare.empty()) {
    std::vector<Group> loaded;
    if (!LoadedGroups(options.compare, loaded, err)) return kExitUnusable;
    comparison = std::make_unique<Comparison>(std::move(loaded), options.charset);
  }
  const std::string name = ShownName(options.file);
  std::string error;
  const int fd = OpenInput(options.file, error);
  if (fd < 0) {
    err << "rdsdecode: " << name << ": " << error << "\n";
    return kExitUnusable;
  }
  // The pointer is null without --compare. The comparison is declared before the pipeline and so
  // is destroyed after it.
  Pipeline pipeline(options, name, out, err, comparison.get());
  const bool any_kind = !options.input || options.input == InputKind::kMpx;
  // Standard input is not probed, and an --input kind other than mpx overrides a sound file's
  // header. StreamSoundFile closes the descriptor itself, so this return bypasses the close below.
  if (fd != STDIN_FILENO && any_kind && IsSoundFile(fd)) {
    return StreamSoundFile(fd, name, pipeline, err);
  }
  // Raw samples have no header to give a rate, so 0, meaning no --rate, becomes the default.
  if (options.input == InputKind::kMpx) pipeline.UseMpx(options.rate ? options.rate : 192000);
  const int status = Stream(fd, name, pipeline, err);
  if (fd != STDIN_FILENO) close(fd);
  return status;
}

}  // namespace rdsdecode
