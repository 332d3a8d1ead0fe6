#include "upload/upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/whole_file.h"
#include "pages/store.h"
#include "pages/tables.h"
#include "upload/child_run.h"
#include "views/layout.h"

namespace zefr {
namespace {

constexpr std::string_view kHeader = "ZEFR 1.0 ----CT";

// The loader reads the file in text mode: CR is dropped, LF ends a line and
// Ctrl-Z ends the file, so none of them may stand inside a line.
bool BreaksTheRead(char ch) { return ch == '\r' || ch == '\n' || ch == '\x1a'; }

void AddLine(std::string& text, std::string_view line) {
  for (char ch : line) text += BreaksTheRead(ch) ? ' ' : ch;
  text += "\r\n";
}

// `value` as `width` binary digits, most significant first: the bit text of
// the port address (16) and of the AF codes (8).
std::string BitText(unsigned value, int width) {
  std::string bits;
  for (int bit = width - 1; bit >= 0; --bit) bits += (value >> bit) & 1 ? '1' : '0';
  return bits;
}

// A character without a table entry (only from a store file changed by hand)
// is written as zeros, so every line keeps the width the loader counts on.
std::string PiBits(const Field<4>& pi) {
  std::string bits;
  for (unsigned char digit : pi.bytes) {
    std::string_view four = HexDigitBits(digit);
    bits += four.empty() ? std::string_view("0000") : four;
  }
  return bits;
}

std::string_view PtyCode(const Field<1>& pty) {
  const PtyEntry* entry = FindPty(pty[0]);
  return entry ? entry->code : std::string_view("00000");
}

}  // namespace

std::string ConfigurationText(const StationPage& page, char ct_mode_digit,
                              const UploadSettings& settings) {
  std::string text;
  AddLine(text, std::string(kHeader) + ct_mode_digit);
  AddLine(text, std::to_string(settings.printer));
  AddLine(text, BitText(settings.port_address, 16));
  AddLine(text, page.TA == "1" ? page.PS1.view() : page.PS0.view());
  AddLine(text, page.RT.view());
  AddLine(text, PiBits(page.PI));
  AddLine(text, PtyCode(page.PTY));
  AddLine(text, page.MS == "Music " ? "1" : "0");
  AddLine(text, page.TP.view());
  AddLine(text, page.TA.view());
  AddLine(text, std::string(1, settings.ab_flag_digit));
  AddLine(text, page.DI == "Stereo" ? "0001" : "0000");
  const int n = AfCount(page.AF);
  AddLine(text, std::string(1, static_cast<char>('0' + n)));
  for (int slot = 0; slot < n; ++slot) AddLine(text, BitText(page.AF[slot], 8));
  return text;
}

station::FileError WriteConfigurationFile(const StationPage& page, char ct_mode_digit,
                                          const UploadSettings& settings) {
  return station::ReplaceWholeFile(kConfigurationFile,
                                   ConfigurationText(page, ct_mode_digit, settings), 0644);
}

station::FileError WriteConfigurationFile(const StationPage& page, char ct_mode_digit,
                                          const UploadSettings& settings,
                                          station::FileDescriptor& written) {
  station::FileDescriptor kept;
  const station::FileError error = station::ReplaceWholeFile(
      kConfigurationFile, ConfigurationText(page, ct_mode_digit, settings), 0644, kept);
  if (error) return error;
  // An editor started with a standard stream closed may get one of their
  // numbers: the child's own streams would take its place.
  if (kept.get() <= STDERR_FILENO) {
    kept.Reset(::fcntl(kept.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!kept.valid()) return {"open", errno, ""};
  }
  written = std::move(kept);
  return {};
}

std::filesystem::path LoaderPath() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without it there is no loader: a bare "vornik" would be looked up in the
  // current directory.
  if (error || !self.is_absolute()) return {};
  return self.parent_path() / "vornik";
}

std::vector<std::string> LoaderArguments(const UploadSettings& settings, bool with_descriptor) {
  std::vector<std::string> argv{"vornik"};
  argv.insert(argv.end(), settings.loader_options.begin(), settings.loader_options.end());
  if (with_descriptor) argv.push_back("--config-fd=" + std::to_string(kLoaderConfigurationFd));
  argv.emplace_back(kConfigurationFile);
  return argv;
}

LoaderRun LoaderRunFrom(const ChildEnd& end) {
  LoaderRun run;
  switch (end.how) {
    case ChildEnd::How::kExited:
      run.end = LoaderRun::End::kExited;
      break;
    case ChildEnd::How::kSignalled:
      run.end = LoaderRun::End::kSignalled;
      break;
    case ChildEnd::How::kNotStarted:
      run.end = LoaderRun::End::kNotStarted;
      break;
  }
  run.code = end.code;
  run.last_error_line = end.last_error_line;
  return run;
}

LoaderRun RunLoader(Screen& screen, const std::filesystem::path& program,
                    const UploadSettings& settings, int configuration) {
  LoaderRun run;
  int ending = 0;
  {
    ChildRun child(screen);
    if (program.empty()) {
      run.end = LoaderRun::End::kNoPath;
    } else {
      const ChildEnd end =
          child.Run(program, LoaderArguments(settings, configuration >= 0),
                    settings.without_terminal ? ChildTerminal::kNone : ChildTerminal::kShared,
                    {configuration, kLoaderConfigurationFd});
      run = LoaderRunFrom(end);
      ending = end.ending_signal;
    }
  }
  // Only now, with the terminal and the editor's signal handling back.
  if (ending != 0) throw TerminalEnding(ending);
  return run;
}

bool UploadOutcome::succeeded() const {
  return pages_saved && !configuration && loader.end == LoaderRun::End::kExited && loader.code == 0;
}

namespace {

std::string Reason(int error) { return std::strerror(error); }

std::string LoaderFailure(const UploadOutcome& outcome) {
  const LoaderRun& run = outcome.loader;
  // The loader's own name before its message is no news to the operator.
  std::string_view message = run.last_error_line;
  if (message.starts_with("vornik: ")) message.remove_prefix(8);
  const std::string said = message.empty() ? "" : ": " + std::string(message);
  switch (run.end) {
    case LoaderRun::End::kNoPath:
      return "Not uploaded: no loader found (/proc/self/exe cannot be read)";
    case LoaderRun::End::kNotStarted:
      if (run.code == ENOENT) return "Not uploaded: no loader at " + outcome.loader_path.string();
      return "Not uploaded: cannot start " + outcome.loader_path.string() + ": " + Reason(run.code);
    case LoaderRun::End::kSignalled:
      return "Upload failed: the loader was ended by signal " + std::to_string(run.code) + " (" +
             strsignal(run.code) + ")" + said;
    case LoaderRun::End::kExited:
      if (run.code == 0) return "";
      if (run.code < 0) return "Upload failed: the end of the loader could not be seen" + said;
      if (run.code == kLoaderAborted) return "Upload aborted: Esc ended the wait for the encoder";
      if (!said.empty()) return "Upload failed" + said;
      return "Upload failed: the loader ended with status " + std::to_string(run.code);
  }
  return "";
}

}  // namespace

std::string OutcomeLine(const UploadOutcome& outcome) {
  std::string line;
  if (outcome.configuration) {
    line = std::string("Not uploaded: cannot write ") + kConfigurationFile + " (" +
           outcome.configuration.step + ": " + outcome.configuration.why() + ")";
  } else {
    line = LoaderFailure(outcome);
  }
  if (!outcome.pages_saved) {
    line = line.empty()
               ? std::string("Uploaded, but the pages could not be saved in ") + kStoreFileName +
                     (outcome.save_failure.empty() ? "" : ": " + outcome.save_failure)
               : line + "; pages not saved";
  }
  // One line on the screen, whatever the loader wrote.
  for (char& ch : line) {
    if (static_cast<unsigned char>(ch) < ' ') ch = ' ';
  }
  return line;
}

UploadOutcome UploadCurrentPage(Screen& screen, const PageSet& pages, char ct_mode_digit) {
  return UploadCurrentPage(screen, pages, ct_mode_digit, LoaderPath());
}

UploadOutcome PrepareUpload(const PageSet& pages, char ct_mode_digit,
                            const std::filesystem::path& loader, const UploadSettings& settings,
                            station::FileDescriptor& written) {
  UploadOutcome outcome;
  outcome.loader_path = loader;
  const SaveResult save = SavePages(pages);
  outcome.pages_saved = save.saved;
  outcome.save_failure = save.reason;
  const StationPage& page = settings.page >= 1 && settings.page <= kPageCount
                                ? pages.Page(settings.page)
                                : pages.Current();
  outcome.configuration = WriteConfigurationFile(page, ct_mode_digit, settings, written);
  return outcome;
}

UploadOutcome UploadCurrentPage(Screen& screen, const PageSet& pages, char ct_mode_digit,
                                const std::filesystem::path& loader,
                                const UploadSettings& settings) {
  SetColors(screen, kPlainColors);
  screen.Clear();
  station::FileDescriptor written;
  UploadOutcome outcome = PrepareUpload(pages, ct_mode_digit, loader, settings, written);
  // A missing or stale file would put the wrong page on air.
  if (!outcome.configuration) outcome.loader = RunLoader(screen, loader, settings, written.get());
  screen.Clear();
  return outcome;
}

}  // namespace zefr
