// A program run in a real pseudo-terminal whose output is read by a terminal
// emulator (libvterm), so that tests and benchmarks see the cells, colours and
// cursor a user would see, and type keys as a terminal sends them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace zefr {

// One cell as the emulator shows it. Colours are palette indices (0 to 7 the
// ANSI colours, 8 to 15 their bright forms), -1 for the terminal's default.
struct TerminalCell {
  std::string text;  // UTF-8, a space for an empty cell
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool reverse = false;

  // The same colours as PC text colours (0 black, 1 blue, ... 15 white); a
  // bold foreground of 0 to 7 counts as bright. -1 for a default colour.
  int PcForeground() const;
  int PcBackground() const;
};

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  std::string term = "xterm-256color";
  // Added to the program's environment, in place of a passed-on setting of
  // the same name (PATH, HOME, LANG=C.UTF-8 and the sanitizer options are
  // passed on already).
  std::vector<std::pair<std::string, std::string>> environment;
};

class PtyTerminal {
 public:
  // Starts `argv` in `directory` on a new pseudo-terminal. Throws
  // std::runtime_error when it cannot.
  PtyTerminal(const std::vector<std::string>& argv, const std::filesystem::path& directory,
              const PtyOptions& options = {});
  // Kills the program if it still runs.
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Types bytes as the terminal's keyboard would send them.
  void Send(std::string_view bytes);
  // Reads the program's output for at most `timeout`, returning after the
  // first chunk; false once the program's side is closed.
  bool Pump(std::chrono::milliseconds timeout);
  // Reads output until `done()` holds; false when it does not hold within
  // `timeout` or the output ends first.
  bool WaitUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads output until none comes for `quiet`.
  void Settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
  // Reads the rest of the output and waits for the program to end: its exit
  // status, or 128 + signal; nothing if it does not end within `timeout`.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Changes the terminal's size; the program gets SIGWINCH.
  void Resize(int rows, int columns);
  // Sends a signal to the program.
  void Signal(int signal_number);

  // Rows and columns from 1.
  TerminalCell Cell(int row, int column) const;
  std::string Text(int row, int column, int width) const;
  std::string Row(int row) const { return Text(row, 1, columns_); }
  // Cursor row and column from 1.
  int cursor_row() const;
  int cursor_column() const;

  pid_t pid() const { return pid_; }
  // All bytes the program has written so far.
  std::size_t bytes_read() const { return output_.size(); }
  const std::string& output() const { return output_; }

 private:
  void Feed(const char* bytes, std::size_t length);

  pid_t pid_ = -1;
  int master_ = -1;
  int rows_;
  int columns_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  bool closed_ = false;
  std::optional<int> status_;
};

}  // namespace zefr
