// The upload of the current page to the encoder: the configuration file
// "vornik.dat" and the loader run on it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_descriptor.h"
#include "common/file_error.h"
#include "options.h"
#include "pages/pages.h"
#include "screen/screen.h"

namespace zefr {

inline constexpr char kConfigurationFile[] = "vornik.dat";

// What an upload carries besides the page: the port lines and the A/B flag
// of "vornik.dat", the loader's options, and whether the loader runs without
// a terminal. The defaults are the plain upload of the interactive editor.
struct UploadSettings {
  // The page that goes on air, 1 to 9; 0 for the current page.
  int page = 0;
  unsigned port_address = kDefaultPortAddress;
  int printer = 0;
  char ab_flag_digit = '0';  // '0' for A, '1' for B
  // Given to the loader before "vornik.dat", e.g. "--clock=utc".
  std::vector<std::string> loader_options{};
  // Standard input from /dev/null and standard output to standard error, for
  // an editor that has no terminal.
  bool without_terminal = false;
};

// The loader's configuration text for `page`: 13 + n lines of CR LF, where n
// is the AF count; `ct_mode_digit` is '0' for a plain upload, '1' with clock time.
// A CR, LF or Ctrl-Z in a field (only from a damaged or hand-edited store file)
// would end or shift the loader's line-by-line read: it is written as a space.
std::string ConfigurationText(const StationPage& page, char ct_mode_digit,
                              const UploadSettings& settings = {});

// Writes the configuration text into a file beside "vornik.dat" whose name
// is unique to this process, and renames it over "vornik.dat". On any failure
// the new file is removed and the old "vornik.dat" is left as it was.
station::FileError WriteConfigurationFile(const StationPage& page, char ct_mode_digit,
                                          const UploadSettings& settings = {});
// The same, and `written` then holds a read-only descriptor of the file
// written (close-on-exec, never 0 to 2), opened before the rename: the loader
// reads from it, so that what a folder member renames over "vornik.dat"
// afterwards is not what goes on air.
station::FileError WriteConfigurationFile(const StationPage& page, char ct_mode_digit,
                                          const UploadSettings& settings,
                                          station::FileDescriptor& written);

// The descriptor number under which the loader gets the file written, and
// the option that tells it so.
inline constexpr int kLoaderConfigurationFd = 3;

// The `vornik` executable in the folder of the running program; empty when
// /proc/self/exe cannot be read.
std::filesystem::path LoaderPath();

// The loader's exit statuses besides 0 and the failure 1: an Esc ended its
// wait for the encoder, or no ready pulse came within its --ready-timeout.
inline constexpr int kLoaderAborted = 3;
inline constexpr int kLoaderNoReadyPulse = 4;

// How a run of the loader ended.
struct LoaderRun {
  enum class End {
    kExited,      // `code` is the exit status
    kSignalled,   // `code` is the signal that ended it
    kNoPath,      // the folder of the running program is unknown: no loader to run
    kNotStarted,  // `code` is the errno of the failed start (ENOENT: no such file)
  };
  End end = End::kExited;
  int code = 0;
  // The last line that the loader wrote on standard error, without its line end.
  std::string last_error_line;
};

// Hands the terminal over, runs `program` with the one argument "vornik.dat"
// (after `settings.loader_options`) in the current directory (as a ChildRun),
// waits for it to end and takes the terminal back.
// What the loader writes on standard error is passed on to the editor's
// standard error as it comes, and its last line kept. SIGTERM or SIGHUP
// meanwhile is passed on to the program and, once it has ended, throws
// TerminalEnding.
// With `configuration` (an open descriptor of the "vornik.dat" written), the
// loader gets it as descriptor kLoaderConfigurationFd and reads from it.
LoaderRun RunLoader(Screen& screen, const std::filesystem::path& program,
                    const UploadSettings& settings = {}, int configuration = -1);

// The loader's arguments for `settings`, its name first: the options, then
// "--config-fd=3" when it gets the file written as a descriptor
// (`with_descriptor`), then "vornik.dat".
std::vector<std::string> LoaderArguments(const UploadSettings& settings,
                                         bool with_descriptor = false);

struct ChildEnd;
// How a child run of the loader ended, as a loader run.
LoaderRun LoaderRunFrom(const ChildEnd& end);

// What an upload did: whether the pages were saved, whether "vornik.dat"
// was written, and, when it was, how the loader ended.
struct UploadOutcome {
  bool pages_saved = true;
  station::FileError configuration;
  LoaderRun loader;
  std::filesystem::path loader_path;
  std::string save_failure{};  // why the pages were not saved

  // Pages saved, file written, loader ended with status 0.
  bool succeeded() const;
};

// The one line that tells the operator what failed; empty for an upload that
// succeeded.
std::string OutcomeLine(const UploadOutcome& outcome);

// The steps of an upload before the loader: saves all pages and writes the
// page of `settings` (the current page unless it names another) into "vornik.dat". The loader may
// start only when `configuration` of the result holds no error; its run goes into `loader`.
// `written` then holds the file written, open for the loader to read from.
UploadOutcome PrepareUpload(const PageSet& pages, char ct_mode_digit,
                            const std::filesystem::path& loader, const UploadSettings& settings,
                            station::FileDescriptor& written);

// Ctrl+Enter, and each step of the clock-time cycle: clears the screen, saves
// all pages, writes the current page into "vornik.dat", runs the loader beside
// the running program and clears the screen again. A failed save does not stop
// the upload; a "vornik.dat" that cannot be written starts no loader.
UploadOutcome UploadCurrentPage(Screen& screen, const PageSet& pages, char ct_mode_digit);
UploadOutcome UploadCurrentPage(Screen& screen, const PageSet& pages, char ct_mode_digit,
                                const std::filesystem::path& loader,
                                const UploadSettings& settings = {});

}  // namespace zefr
