#include "screen/ncurses_screen.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termcap.h>  // tputs, without the capability macros of term.h
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "screen/ncurses_keys.h"
#include "screen/terminal_type.h"

namespace zefr {
namespace {

constexpr int kMinimumRows = 24;  // the layout uses rows 2 to 23
constexpr int kMinimumColumns = kScreenColumns;
constexpr char kTooSmall[] = "Please make the window at least 80 x 24 to use the station editor";
constexpr int kLoneEscapeMs = 50;  // an Esc alone is told from a key sequence within this time

// PC text colours 0 to 7 are black, blue, green, cyan, red, magenta, brown,
// light grey; ANSI has red and blue (and so cyan and brown) the other way round.
constexpr short kAnsiOfPc[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGWINCH}) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

NcursesScreen::NcursesScreen() {
  if (std::optional<std::string> problem = TerminalProblem()) throw std::runtime_error(*problem);
  // The signals arrive through a descriptor that TakeKey polls beside the
  // keyboard, so no handler and no global flag is needed.
  const sigset_t ending = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &ending, &old_mask_);
  signal_fd_ = ::signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);
  session_ = newterm(nullptr, stdout, stdin);
  if (session_ == nullptr || signal_fd_ < 0) {
    if (session_ != nullptr) {
      endwin();
      delscreen(session_);
    }
    if (signal_fd_ >= 0) ::close(signal_fd_);
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    throw std::runtime_error("cannot set up the terminal (is TERM right?)");
  }
  raw();
  noecho();
  nonl();  // Enter gives 13, Ctrl+J gives 10
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(kLoneEscapeMs);
  for (std::size_t i = 0; i < std::size(kCtrlEnterSequences); ++i) {
    define_key(kCtrlEnterSequences[i], kCtrlEnterKeyCodes[i]);
  }
  if (has_colors()) start_color();
  FollowTerminalSize();
}

NcursesScreen::~NcursesScreen() {
  if (!suspended_) {
    Flush();  // a terminal without an alternate screen keeps the last view, e.g. the cleared one
    endwin();
  } else {
    sigaction(SIGTSTP, &stop_action_, nullptr);
  }
  delscreen(session_);
  // Signals that came after the last key are dropped with the session.
  signalfd_siginfo info;
  while (::read(signal_fd_, &info, sizeof info) == sizeof info) {
  }
  ::close(signal_fd_);
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

void NcursesScreen::FollowTerminalSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resizeterm(size.ws_row, size.ws_col);
  }
  too_small_ = LINES < kMinimumRows || COLS < kMinimumColumns;
  for (auto& row : painted_) row.fill(std::nullopt);
  erase();
  clearok(curscr, TRUE);
}

int NcursesScreen::ColorPair(int foreground, int background) {
  // Pair 0 is ncurses' white on black, which is PC light grey on black; with
  // it the idle clock goes out without any colour change around it.
  if (foreground == 7 && background == 0) return 0;
  short& pair = pairs_[foreground * 16 + background];
  if (pair == 0 && next_pair_ < COLOR_PAIRS) {
    const bool sixteen = COLORS >= 16;
    const auto fg =
        static_cast<short>(kAnsiOfPc[foreground & 7] + (sixteen && foreground >= 8 ? 8 : 0));
    const auto bg =
        static_cast<short>(kAnsiOfPc[background & 7] + (sixteen && background >= 8 ? 8 : 0));
    init_pair(next_pair_, fg, bg);
    pair = next_pair_++;
  }
  return pair;
}

void NcursesScreen::PaintCell(int row, int column, const ScreenCell& cell) {
  attr_t attributes = A_NORMAL;
  short pair = 0;
  if (has_colors()) {
    pair = static_cast<short>(ColorPair(cell.foreground, cell.background));
    if (cell.foreground >= 8 && COLORS < 16) attributes |= A_BOLD;  // bright as bold
  } else {
    if (cell.background != 0) attributes |= A_REVERSE;
    if (cell.foreground >= 8) attributes |= A_BOLD;
  }
  wchar_t glyph[2] = {static_cast<wchar_t>(station::Cp437ToUnicode(cell.ch)), L'\0'};
  cchar_t shown;
  setcchar(&shown, glyph, attributes, pair, nullptr);
  // The bottom-right cell reports ERR for the cursor that cannot move on,
  // yet is drawn.
  mvadd_wch(row - 1, column - 1, &shown);
}

void NcursesScreen::Flush() {
  if (too_small_) {
    erase();
    mvaddnstr(0, 0, kTooSmall, COLS);
    leaveok(stdscr, TRUE);
    if (cursor_shown_ != false) curs_set(0);
    cursor_shown_ = false;
    refresh();
    return;
  }
  const int rows = std::min(LINES, kScreenRows);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const ScreenCell& cell = cells_.At(row, column);
      std::optional<ScreenCell>& painted = painted_[row - 1][column - 1];
      if (painted == cell) continue;
      PaintCell(row, column, cell);
      painted = cell;
    }
  }
  const bool visible = cells_.cursor_visible() && cells_.cursor_row() <= LINES;
  leaveok(stdscr, visible ? FALSE : TRUE);
  if (visible) move(cells_.cursor_row() - 1, cells_.cursor_column() - 1);
  if (cursor_shown_ != visible) curs_set(visible ? 1 : 0);
  cursor_shown_ = visible;
  refresh();
}

std::optional<KeyText> NcursesScreen::TakeKeyWatching(std::chrono::milliseconds wait,
                                                      std::span<pollfd> watched) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait;
  Flush();
  for (;;) {
    wint_t code = 0;
    const int kind = get_wch(&code);
    if (kind != ERR) {
      if (code == static_cast<wint_t>(KEY_RESIZE)) continue;
      if (kind == KEY_CODE_YES && code == static_cast<wint_t>(KEY_MOUSE)) {
        DropMouseReport();
        continue;
      }
      const std::optional<KeyText> key =
          kind == OK && code == 27 ? AfterEsc() : DecodeKey(kind == KEY_CODE_YES, code);
      // Behind the "window too small" line no key acts on a page it cannot see.
      if (key && !too_small_) return key;
      continue;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // The caller's descriptors are looked at once more when the time is up.
    if (left.count() <= 0 && watched.empty()) return std::nullopt;
    // The keyboard and the signals first, then the caller's descriptors.
    std::vector<pollfd> polled = {{STDIN_FILENO, POLLIN, 0}, {signal_fd_, POLLIN, 0}};
    polled.insert(polled.end(), watched.begin(), watched.end());
    const int ready =
        ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready < 0 && errno != EINTR) throw TerminalEnding(SIGHUP);
    bool watched_ready = false;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      watched[i].revents = ready > 0 ? polled[i + 2].revents : 0;
      watched_ready = watched_ready || watched[i].revents != 0;
    }
    if (polled[1].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signal_fd_, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo != SIGWINCH) throw TerminalEnding(static_cast<int>(info.ssi_signo));
        FollowTerminalSize();
        Flush();
      }
    }
    if (polled[0].revents & (POLLHUP | POLLERR | POLLNVAL)) throw TerminalEnding(SIGHUP);
    if (polled[0].revents & POLLIN) {
      int pending = 0;
      // Readable with nothing to read is the end of the input.
      if (::ioctl(STDIN_FILENO, FIONREAD, &pending) != 0 || pending == 0) {
        throw TerminalEnding(SIGHUP);
      }
      if (left.count() > 0) continue;  // a key first, should it come with a descriptor
    }
    if (watched_ready || left.count() <= 0) return std::nullopt;
  }
}

// ncurses has waited up to the Esc delay for the rest of a key it knows.
// Nothing more there: a lone Esc. Another Esc: this one alone, the next one
// read afresh. Anything else came with the Esc at once and belongs to it: an
// Alt+key or a sequence ncurses does not know, read to its end and dropped.
std::optional<KeyText> NcursesScreen::AfterEsc() {
  wint_t code = 0;
  const int kind = get_wch(&code);
  if (kind == ERR) return KeyText(1, '\x1b');
  if (kind == OK && code == 27) {
    unget_wch(code);
    return KeyText(1, '\x1b');
  }
  if (kind == KEY_CODE_YES) return std::nullopt;  // Alt and a key ncurses knows
  std::u32string rest(1, static_cast<char32_t>(code));
  while (!EscapeSequenceComplete(rest) && get_wch(&code) == OK) {
    rest.push_back(static_cast<char32_t>(code));
  }
  return std::nullopt;
}

// The editor never turns the mouse on, so a report comes from a mouse mode
// that an earlier program left on. ncurses has read the terminal's prefix of
// it ("kmous"); the rest came at once and is dropped, not typed.
void NcursesScreen::DropMouseReport() {
  const char* prefix = tigetstr("kmous");
  if (prefix == nullptr || prefix == reinterpret_cast<char*>(-1) || prefix[0] != '\x1b') return;
  std::u32string rest(prefix + 1, prefix + std::strlen(prefix));
  wint_t code = 0;
  while (!EscapeSequenceComplete(rest) && get_wch(&code) == OK) {
    rest.push_back(static_cast<char32_t>(code));
  }
}

void NcursesScreen::Suspend() {
  if (suspended_) return;
  // Ctrl+Z stops the editor together with the child; ncurses' own handler
  // would bring the full screen back over the child when they go on.
  sigaction(SIGTSTP, nullptr, &stop_action_);
  if (stop_action_.sa_handler != SIG_IGN) {
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(SIGTSTP, &by_default, nullptr);
  }
  Flush();  // what was written before the hand-over, a cleared screen for the child
  endwin();
  // endwin leaves the cursor on the bottom row, and a terminal with an
  // alternate screen goes back to the shell's text: the child gets a cleared
  // screen with its cursor at the top left instead.
  const char* clear_sequence = tigetstr("clear");
  if (clear_sequence != nullptr && clear_sequence != reinterpret_cast<char*>(-1)) {
    std::fflush(stdout);
    tputs(clear_sequence, LINES, std::putchar);
    std::fflush(stdout);
  }
  suspended_ = true;
}

void NcursesScreen::Resume() {
  if (!suspended_) return;
  suspended_ = false;
  refresh();  // back to the editor's terminal modes
  cursor_shown_.reset();
  FollowTerminalSize();
  sigaction(SIGTSTP, &stop_action_, nullptr);
}

}  // namespace zefr
