#include "upload.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "pickers.h"
#include "store.h"
#include "tables.h"

extern char** environ;

namespace zefr {
namespace {

constexpr std::string_view kHeader = "ZEFR 1.0 ----CT";
constexpr std::string_view kPrinterNumber = "0";
constexpr std::string_view kPortAddress = "0000001101111000";  // 888, 0x378
constexpr std::string_view kAbFlag = "0";

void AddLine(std::string& text, std::string_view line) {
  text += line;
  text += "\r\n";
}

// Code as 8 binary digits, most significant first.
std::string AfBits(unsigned char code) {
  std::string bits;
  int remaining = code;
  for (int weight = 128; weight >= 1; weight /= 2) {
    if (weight > remaining) {
      bits += '0';
    } else {
      bits += '1';
      remaining -= weight;
    }
  }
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

std::string ConfigurationText(const StationPage& page, char ct_mode_digit) {
  std::string text;
  AddLine(text, std::string(kHeader) + ct_mode_digit);
  AddLine(text, kPrinterNumber);
  AddLine(text, kPortAddress);
  AddLine(text, page.TA == "1" ? page.PS1.view() : page.PS0.view());
  AddLine(text, page.RT.view());
  AddLine(text, PiBits(page.PI));
  AddLine(text, PtyCode(page.PTY));
  AddLine(text, page.MS == "Music " ? "1" : "0");
  AddLine(text, page.TP.view());
  AddLine(text, page.TA.view());
  AddLine(text, kAbFlag);
  AddLine(text, page.DI == "Stereo" ? "0001" : "0000");
  const int n = AfCount(page.AF);
  AddLine(text, std::string(1, static_cast<char>('0' + n)));
  for (int slot = 0; slot < n; ++slot) AddLine(text, AfBits(page.AF[slot]));
  return text;
}

bool WriteConfigurationFile(const StationPage& page, char ct_mode_digit) {
  const std::string text = ConfigurationText(page, ct_mode_digit);
  // unlink, unlike a recursive remove, leaves a directory of that name alone.
  if (::unlink(kConfigurationFile) != 0 && errno != ENOENT) return false;
  int fd = ::open(kConfigurationFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

std::filesystem::path LoaderPath() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without it there is no loader: a bare "vornik" would be looked up in the
  // current directory.
  if (error || !self.is_absolute()) return {};
  return self.parent_path() / "vornik";
}

void RunLoader(Screen& screen, const std::filesystem::path& program) {
  // Like a command interpreter: Ctrl+C and Ctrl+\ on the terminal reach the
  // loader, not the editor that waits for it.
  struct sigaction ignore {};
  struct sigaction old_int {};
  struct sigaction old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  // Ctrl+Z stops the editor together with the loader; ncurses' own handler
  // would bring the full screen back over the loader when they go on.
  struct sigaction old_tstp {};
  sigaction(SIGTSTP, nullptr, &old_tstp);
  if (old_tstp.sa_handler != SIG_IGN) {
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
  }
  // SIGTERM and SIGHUP for the editor are taken while the loader runs, passed
  // on to it, and end the editor once the loader has ended, so that no loader
  // is left on a terminal that the shell has taken back. Ignored signals are
  // dropped only while they are not blocked.
  sigset_t waited, entry_mask;
  sigemptyset(&waited);
  for (int signal_number : {SIGCHLD, SIGTERM, SIGHUP}) sigaddset(&waited, signal_number);
  pthread_sigmask(SIG_SETMASK, nullptr, &entry_mask);
  sigset_t while_waiting = entry_mask;
  for (int signal_number : {SIGCHLD, SIGTERM, SIGHUP}) sigaddset(&while_waiting, signal_number);
  for (int signal_number : {SIGINT, SIGQUIT}) sigdelset(&while_waiting, signal_number);
  pthread_sigmask(SIG_SETMASK, &while_waiting, nullptr);
  screen.Suspend();

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const std::string path = program.string();
  std::string name = "vornik";
  std::string argument = kConfigurationFile;
  char* argv[] = {name.data(), argument.data(), nullptr};
  pid_t child = 0;
  int ending = 0;
  if (!path.empty() &&
      posix_spawn(&child, path.c_str(), nullptr, &attributes, argv, environ) == 0) {
    for (;;) {
      int status = 0;
      const pid_t ended = ::waitpid(child, &status, WNOHANG);
      if (ended == child || (ended < 0 && errno != EINTR)) break;
      siginfo_t info{};
      const int taken = ::sigwaitinfo(&waited, &info);
      if (taken == SIGTERM || taken == SIGHUP) {
        if (ending == 0) ending = taken;
        ::kill(child, taken);
      }
    }
  }
  posix_spawnattr_destroy(&attributes);

  // Taken back first, so that a signal from now on finds the editor's own
  // handling in place.
  screen.Resume();
  pthread_sigmask(SIG_SETMASK, &entry_mask, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  sigaction(SIGTSTP, &old_tstp, nullptr);
  if (ending != 0) throw TerminalEnding(ending);
}

void UploadCurrentPage(Screen& screen, const PageSet& pages, char ct_mode_digit) {
  UploadCurrentPage(screen, pages, ct_mode_digit, LoaderPath());
}

void UploadCurrentPage(Screen& screen, const PageSet& pages, char ct_mode_digit,
                       const std::filesystem::path& loader) {
  screen.SetColor(7, 0);
  screen.Clear();
  // A failed save does not hold up the upload of the page on the screen.
  static_cast<void>(SavePages(pages));
  WriteConfigurationFile(pages.Current(), ct_mode_digit);
  RunLoader(screen, loader);
  screen.Clear();
}

}  // namespace zefr
