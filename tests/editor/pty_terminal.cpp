/*
 * Runs a program in a pseudo-terminal and keeps the screen it paints, so tests can read it cell by
 * cell. Pump reads the program's output from the master side and Feed passes it to a libvterm
 * emulator; keys from Send and the emulator's own replies go back through the same descriptor.
 * Nothing is read in the background: the picture moves on only while WaitUntil, Settle or WaitExit
 * call Pump. Once WaitExit has stored the exit status, the process is reaped and its pid must not
 * be used again.
 */
#include "pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace zefr {
namespace {

using Clock = std::chrono::steady_clock;

// ANSI colour index to PC text colour: red and blue (and so cyan and
// yellow/brown) swap places.
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Encodes one code point as one to four bytes. For example 0x2554 (╔) takes the third branch and
// becomes E2 95 94. Shifts bind tighter than & and |, so each shift is done first.
std::string Utf8(uint32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | ch >> 6);
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | ch >> 12);
    out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ch >> 18);
    out += static_cast<char>(0x80 | (ch >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return out;
}

// Returns -1 for a default colour, the index for an indexed one, and otherwise looks for the RGB
// value among the first 16 palette entries. If two entries are equal, the lower index is returned.
int PaletteIndex(const VTermScreen* screen, VTermColor color) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&color) || VTERM_COLOR_IS_DEFAULT_BG(&color)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  for (int index = 0; index < 16; ++index) {
    VTermColor entry;
    vterm_color_indexed(&entry, static_cast<uint8_t>(index));
    // An indexed entry never equals an RGB colour, so the entry is converted before the
    // comparison.
    vterm_screen_convert_color_to_rgb(screen, &entry);
    if (vterm_color_is_equal(&entry, &color)) return index;
  }
  return -2;  // a colour outside the 16
}

// Has the signature of libvterm's output callback; Send uses it as well. A write may take only
// part of the bytes, hence the loop. When a write fails, the rest is dropped without a report.
void Answer(const char* bytes, std::size_t length, void* user) {
  // The emulator's answers to the program's queries go back as input.
  const int master = *static_cast<int*>(user);
  while (length > 0) {
    ssize_t n = ::write(master, bytes, length);
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace

// Values outside 0 to 15, such as -1 for the default colour, pass through unchanged. Bold
// brightens only the dark eight: ANSI 3 with bold gives 6 + 8 = 14, and ANSI 11 gives 14 with or
// without bold.
int TerminalCell::PcForeground() const {
  if (foreground < 0 || foreground > 15) return foreground;
  const int pc = kPcOfAnsi[foreground & 7] + (foreground >= 8 ? 8 : 0);
  return bold && pc < 8 ? pc + 8 : pc;
}

int TerminalCell::PcBackground() const {
  if (background < 0 || background > 15) return background;
  return kPcOfAnsi[background & 7] + (background >= 8 ? 8 : 0);
}

PtyTerminal::PtyTerminal(const std::vector<std::string>& argv,
                         const std::filesystem::path& directory, const PtyOptions& options)
    : rows_(options.rows), columns_(options.columns) {
  // The child gets a small environment of its own instead of the caller's, so the terminal type
  // and locale do not depend on where the tests run.
  std::vector<std::string> environment = {"TERM=" + options.term, "LANG=C.UTF-8"};
  for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  for (const auto& [name, value] : options.environment) {
    // A structured binding cannot be captured in C++20 as clang reads it.
    const std::string prefix = name + "=";
    // An entry from the options replaces an earlier one of the same name. The "=" in the prefix
    // keeps TERM from also removing a name that merely starts with it.
    std::erase_if(environment,
                  [&prefix](const std::string& entry) { return entry.starts_with(prefix); });
    environment.push_back(prefix + value);
  }
  // These arrays point into argv and environment, so they are built once environment has its final
  // contents. Doing it before the fork leaves the child with nothing but chdir, execve and _exit
  // to call.
  std::vector<char*> child_argv;
  for (const std::string& arg : argv) child_argv.push_back(const_cast<char*>(arg.c_str()));
  child_argv.push_back(nullptr);
  std::vector<char*> child_env;
  for (const std::string& entry : environment)
    child_env.push_back(const_cast<char*>(entry.c_str()));
  child_env.push_back(nullptr);
  const std::string dir = directory.string();

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    // execve does not search PATH, and a relative program path is resolved in the new directory.
    // If either call fails, the child ends with 127, which WaitExit returns.
    if (::chdir(dir.c_str()) == 0) ::execve(child_argv[0], child_argv.data(), child_env.data());
    ::_exit(127);
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);

  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  // The emulator keeps the address of master_, so this object must stay where it was built.
  vterm_output_set_callback(vterm_, Answer, &master_);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

// Kills the child only while it has not been reaped, since afterwards its pid may belong to
// another process. SIGKILL cannot be ignored, so the wait does end.
PtyTerminal::~PtyTerminal() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (vterm_ != nullptr) vterm_free(vterm_);
}

void PtyTerminal::Send(std::string_view bytes) { Answer(bytes.data(), bytes.size(), &master_); }

void PtyTerminal::Feed(const char* bytes, std::size_t length) {
  output_.append(bytes, length);
  vterm_input_write(vterm_, bytes, length);
  vterm_screen_flush_damage(screen_);
}

// Handles at most one read. True means that the terminal is still open, even when nothing arrived
// in time, so callers need a limit of their own. False means that the program's side is closed,
// and later calls return at once.
bool PtyTerminal::Pump(std::chrono::milliseconds timeout) {
  if (closed_) return false;
  pollfd watched{master_, POLLIN, 0};
  const int ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return true;
  char buffer[65536];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n > 0) {
    Feed(buffer, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  closed_ = true;  // EIO: the program's side of the terminal is closed
  return false;
}

bool PtyTerminal::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Checks once more at the end, because the last bytes before the deadline or the close may
    // have completed the picture.
    if (left.count() <= 0 || !Pump(left)) return done();
  }
  return true;
}

// Returns after one whole quiet period without new bytes, or when the terminal closes. There is no
// overall limit, so a program that keeps painting faster than that holds it here.
void PtyTerminal::Settle(std::chrono::milliseconds quiet) {
  for (;;) {
    const std::size_t before = output_.size();
    if (!Pump(quiet) || output_.size() == before) return;
  }
}

// Returns the exit code, or 128 plus the signal number, so SIGKILL gives 137. With nullopt the
// program is still running, and the call can be repeated.
std::optional<int> PtyTerminal::WaitExit(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!status_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    // Reading goes on during the wait, since a program blocked on a full terminal would never
    // exit. After the close Pump returns at once, and the sleep keeps the loop from spinning.
    if (!Pump(std::chrono::milliseconds(20)))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Output written just before the exit may still be unread, so it is taken in until the terminal
  // closes. The deadline counts here too, as another process could hold the terminal open.
  while (Pump(std::chrono::milliseconds(50)) && !closed_) {
    if (Clock::now() >= deadline) break;
  }
  return status_;
}

// Setting the size on the master makes the kernel send SIGWINCH to the foreground programs. Their
// repaint is not read before a later Pump, and by then the emulator has the new size too.
void PtyTerminal::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &size);
  vterm_set_size(vterm_, rows, columns);
  vterm_screen_flush_damage(screen_);
}

void PtyTerminal::Signal(int signal_number) { ::kill(pid_, signal_number); }

// Rows and columns count from 1, while libvterm counts from 0. A position outside the screen gives
// a default TerminalCell, an empty cell gives a space, and combining marks are left out.
TerminalCell PtyTerminal::Cell(int row, int column) const {
  VTermScreenCell cell{};
  TerminalCell shown;
  if (vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell) == 0) return shown;
  shown.text = cell.chars[0] == 0 ? " " : Utf8(cell.chars[0]);
  shown.foreground = PaletteIndex(screen_, cell.fg);
  shown.background = PaletteIndex(screen_, cell.bg);
  shown.bold = cell.attrs.bold;
  shown.reverse = cell.attrs.reverse;
  return shown;
}

// The width counts cells, not bytes, and stops at the right edge, so the result can cover fewer
// cells than asked for.
std::string PtyTerminal::Text(int row, int column, int width) const {
  std::string text;
  for (int c = column; c < column + width && c <= columns_; ++c) text += Cell(row, c).text;
  return text;
}

int PtyTerminal::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

int PtyTerminal::cursor_column() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

}  // namespace zefr
