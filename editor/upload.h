// The upload of the current page to the encoder: the configuration file
// "vornik.dat" and the loader run on it.
#pragma once

#include <filesystem>
#include <string>

#include "pages.h"
#include "screen/screen.h"

namespace zefr {

inline constexpr char kConfigurationFile[] = "vornik.dat";

// The loader's configuration text for `page`: 13 + n lines of CR LF, where n
// is the AF count; `ct_mode_digit` is '0' for a plain upload, '1' with clock time.
std::string ConfigurationText(const StationPage& page, char ct_mode_digit);

// Removes "vornik.dat" from the current directory when it is there, then writes
// the configuration text into a new one in one binary write. Returns false at
// the first step that fails; the steps after it are not run.
bool WriteConfigurationFile(const StationPage& page, char ct_mode_digit);

// The `vornik` executable in the folder of the running program.
std::filesystem::path LoaderPath();

// Hands the terminal over, runs `program` with the one argument "vornik.dat"
// in the current directory, waits for it to end and takes the terminal back.
// A program that cannot be started goes unnoticed, like its exit status.
// SIGTERM or SIGHUP meanwhile is passed on to the program and, once it has
// ended, throws TerminalEnding.
void RunLoader(Screen& screen, const std::filesystem::path& program);

// Ctrl+Enter, and each step of the clock-time cycle: clears the screen, saves
// all pages, writes the current page into "vornik.dat", runs the loader beside
// the running program and clears the screen again. A step that fails is
// dropped; the next one still runs.
void UploadCurrentPage(Screen& screen, const PageSet& pages, char ct_mode_digit);
void UploadCurrentPage(Screen& screen, const PageSet& pages, char ct_mode_digit,
                       const std::filesystem::path& loader);

}  // namespace zefr
