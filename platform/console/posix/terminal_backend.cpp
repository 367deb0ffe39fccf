// The full-screen terminal back end: the console model is drawn with ncursesw
// (code page 852 shown as the Unicode characters it stands for), boxes are
// framed over it, and the terminal is given back as it was when the program
// ends, also after a fatal signal.
//
// It is the one part of the platform that needs ncursesw, so it is built on
// its own (the `terminal_backend` object library) and linked only into the
// program and the tests that drive a terminal; elsewhere the console has no
// terminal back end and writes plain lines.
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console/backend.h"
#include "platform/error/error.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "platform/window/close_request.h"

namespace platform::console {
namespace {

// --- giving the terminal back after a fatal signal ---------------------------

termios saved_modes;
volatile sig_atomic_t have_saved_modes = 0;
volatile sig_atomic_t screen_active = 0;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction previous_actions[std::size(kFatalSignals)];

// The terminal's modes and screen as they were, with nothing but calls that
// are safe in a signal handler.
void GiveTerminalBackAtOnce() {
  if (!screen_active) return;
  if (have_saved_modes) tcsetattr(STDOUT_FILENO, TCSANOW, &saved_modes);
  static const char kReset[] = "\033[0m\033[?25h\033[?1049l\r\n";
  ssize_t ignored = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
  (void)ignored;
  screen_active = 0;
}

extern "C" void OnFatalSignal(int sig) {
  GiveTerminalBackAtOnce();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallFatalHandlers() {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(kFatalSignals[i], &sa, &previous_actions[i]);
  }
}

void RestoreFatalHandlers() {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    sigaction(kFatalSignals[i], &previous_actions[i], nullptr);
}

// --- characters and colours ---------------------------------------------------

wchar_t Glyph(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b < 0x20 || b == 0x7F) return L' ';
  return static_cast<wchar_t>(cp852::ToUnicode(b));
}

// The xBase colour numbers (blue 1, green 2, red 4) as curses colours.
constexpr short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Control characters of the title would be taken as part of the escape.
std::string TitleText(std::string_view title) {
  std::string t = cp852::ToUtf8(title);
  t.erase(std::remove_if(t.begin(), t.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
          t.end());
  return t;
}

// Key codes as the platform's key waits answer them.
int KeyCode(int status, wint_t key) {
  if (status == KEY_CODE_YES) {
    switch (key) {
      case KEY_UP: return 5;
      case KEY_DOWN: return 24;
      case KEY_LEFT: return 19;
      case KEY_RIGHT: return 4;
      case KEY_ENTER: return 13;
      case KEY_BACKSPACE: return 8;
      case KEY_BTAB: return 271;
      default: return static_cast<int>(key) + 1000;
    }
  }
  if (key == L'\n' || key == L'\r') return 13;
  if (key < 0x80) return static_cast<int>(key);
  int b = cp852::FromUnicode(static_cast<char32_t>(key));
  return b < 0 ? '?' : b;
}

constexpr std::uint8_t kBoxAttr = 0x1F;  // bright white on blue

// Asked when a key read gave nothing: the terminal has been hung up (its
// window closed), or the input is not a terminal and has come to its end (a
// file or /dev/null stays readable there). Nobody is left to press a key.
bool NoMoreKeys() {
  pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
  if (poll(p, 2, 0) <= 0) return false;
  constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
  if ((p[0].revents & kGone) || (p[1].revents & kGone)) return true;
  return (p[0].revents & POLLIN) && isatty(STDIN_FILENO) != 1;
}

class TerminalBackend : public Backend {
 public:
  bool Start() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    if (tcgetattr(STDOUT_FILENO, &saved_modes) == 0) have_saved_modes = 1;
    std::fflush(stdout);
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) return false;
    set_term(screen_);
    InstallFatalHandlers();
    screen_active = 1;
    // Notes written on standard error while the screen is ours would be
    // drawn over; they wait until the terminal is given back.
    holds_notes_ = isatty(STDERR_FILENO) == 1;
    if (holds_notes_) HoldStderrNotes(true);
    SetEmergencyRelease(GiveTerminalBackAtOnce);
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    if (has_colors()) {
      start_color();
      wide_colors_ = COLORS >= 16 && COLOR_PAIRS > 256;
    }
    return true;
  }

  ~TerminalBackend() override { Finish(); }

  ConsoleBackend kind() const override { return ConsoleBackend::Terminal; }

  void NewLineWritten(const Screen& s, std::string_view) override { Sync(s); }
  void TextWritten(const Screen& s, std::string_view) override { Sync(s); }
  void CursorMoved(const Screen& s, int, int) override { Sync(s); }
  void Changed(const Screen& s) override { Sync(s); }

  void ApplyWindow(std::string_view title, int rows, int cols) override {
    if (!screen_) return;
    std::string seq = "\033]0;" + TitleText(title) + "\007";
    seq += "\033[8;" + std::to_string(rows) + ";" + std::to_string(cols) + "t";
    std::fputs(seq.c_str(), stdout);
    std::fflush(stdout);
  }

  int ShowBox(const Screen& s, const Box& box) override {
    Layout layout = Lay(box);
    int selected = 0;
    int answer = -1;
    while (answer < 0) {
      Sync(s, false);
      DrawBox(box, layout, selected);
      wint_t key = 0;
      int status = wget_wch(stdscr, &key);
      if (status == ERR) {
        DeliverCloseRequests();
        // With no keys to come the box is closed without a choice, as the
        // plain console's boxes are at the end of their input, and the run
        // goes on. Nobody chose the first button, which may mean consent.
        if (NoMoreKeys()) answer = 0;
        continue;
      }
      int code = KeyCode(status, key);
      int n = static_cast<int>(box.buttons.size());
      if (!box.alert) {
        if (status != KEY_CODE_YES || key != KEY_RESIZE) answer = 1;
      } else if (code == 27) {
        answer = 0;
      } else if (code == 13 || code == ' ') {
        answer = n ? selected + 1 : 0;
      } else if (n && (code == 19 || code == 271)) {
        selected = (selected + n - 1) % n;
      } else if (n && (code == 4 || code == 9)) {
        selected = (selected + 1) % n;
      }
    }
    Sync(s);
    return answer;
  }

  int Inkey(int hundredths) override {
    const Screen& s = TheScreen();
    Sync(s);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(hundredths * 10);
    for (;;) {
      wint_t key = 0;
      int status = wget_wch(stdscr, &key);
      if (status != ERR) {
        if (status == KEY_CODE_YES && key == KEY_RESIZE) {
          Sync(s);
          continue;
        }
        return KeyCode(status, key);
      }
      DeliverCloseRequests();
      if (NoMoreKeys()) return 0;
      if (hundredths > 0 && std::chrono::steady_clock::now() >= deadline) return 0;
    }
  }

  void Finish() override {
    if (!screen_) return;
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    screen_active = 0;
    RestoreFatalHandlers();
    SetEmergencyRelease(nullptr);
    if (holds_notes_) HoldStderrNotes(false);
    holds_notes_ = false;
  }

 private:
  struct Layout {
    int top, left, height, width;
    std::vector<std::string> lines;
  };

  void Sync(const Screen& s, bool refreshNow = true) {
    for (int r = 0; r < kConsoleRows; ++r)
      for (int c = 0; c < kConsoleCols; ++c) Put(r, c, Glyph(s.at(r, c).ch), s.at(r, c).attr);
    wmove(stdscr, s.row(), s.col());
    curs_set(CursorVisible() ? 1 : 0);
    wtimeout(stdscr, 100);
    if (refreshNow) wrefresh(stdscr);
  }

  void Put(int row, int col, wchar_t ch, std::uint8_t attr, attr_t extra = A_NORMAL) {
    wchar_t text[2] = {ch, L'\0'};
    cchar_t cell;
    attr_t attrs = extra;
    short pair = Pair(attr, attrs);
    setcchar(&cell, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, col, &cell);
  }

  void PutText(int row, int col, std::string_view text, std::uint8_t attr, attr_t extra = A_NORMAL) {
    for (std::size_t i = 0; i < text.size(); ++i) Put(row, col + static_cast<int>(i), Glyph(text[i]), attr, extra);
  }

  short Pair(std::uint8_t attr, attr_t& attrs) {
    if (!has_colors()) {
      if (attr & 0x08) attrs |= A_BOLD;
      return 0;
    }
    int fg = attr & 0x0F, bg = attr >> 4;
    short f = kCursesColor[fg & 7], b = kCursesColor[bg & 7];
    int pair;
    if (wide_colors_) {
      if (fg & 8) f = static_cast<short>(f + 8);
      if (bg & 8) b = static_cast<short>(b + 8);
      pair = 1 + f * 16 + b;
    } else {
      if (fg & 8) attrs |= A_BOLD;
      pair = 1 + f * 8 + b;
    }
    if (!pairs_made_[pair]) {
      init_pair(static_cast<short>(pair), f, b);
      pairs_made_[pair] = true;
    }
    return static_cast<short>(pair);
  }

  static int ButtonsWidth(const Box& box) {
    int w = 0;
    for (const auto& b : box.buttons) w += static_cast<int>(b.size()) + 4;
    return w ? w - 2 : 0;
  }

  static Layout Lay(const Box& box) {
    const int maxInner = kConsoleCols - 6;
    int inner = std::max<int>(static_cast<int>(box.title.size()) + 2, ButtonsWidth(box));
    Layout l{};
    for (const auto& line : box.lines) {
      if (line.empty()) l.lines.push_back({});
      for (std::size_t at = 0; at < line.size(); at += static_cast<std::size_t>(maxInner))
        l.lines.push_back(line.substr(at, static_cast<std::size_t>(maxInner)));
    }
    const int maxLines = kConsoleRows - 6;
    if (static_cast<int>(l.lines.size()) > maxLines) l.lines.resize(static_cast<std::size_t>(maxLines));
    for (const auto& line : l.lines) inner = std::max<int>(inner, static_cast<int>(line.size()));
    inner = std::min(inner, maxInner);
    l.width = inner + 4;
    l.height = static_cast<int>(l.lines.size()) + 4;
    l.top = (kConsoleRows - l.height) / 2;
    l.left = (kConsoleCols - l.width) / 2;
    return l;
  }

  void DrawBox(const Box& box, const Layout& l, int selected) {
    int bottom = l.top + l.height - 1, right = l.left + l.width - 1;
    for (int r = l.top; r <= bottom; ++r)
      for (int c = l.left; c <= right; ++c) {
        wchar_t ch = L' ';
        bool topEdge = r == l.top, bottomEdge = r == bottom, leftEdge = c == l.left, rightEdge = c == right;
        if ((topEdge || bottomEdge) && (leftEdge || rightEdge))
          ch = topEdge ? (leftEdge ? L'╔' : L'╗') : (leftEdge ? L'╚' : L'╝');
        else if (topEdge || bottomEdge)
          ch = L'═';
        else if (leftEdge || rightEdge)
          ch = L'║';
        Put(r, c, ch, kBoxAttr);
      }
    if (!box.title.empty()) {
      std::string t = " " + box.title.substr(0, static_cast<std::size_t>(l.width - 4)) + " ";
      PutText(l.top, l.left + (l.width - static_cast<int>(t.size())) / 2, t, kBoxAttr);
    }
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
      const auto& line = l.lines[i];
      PutText(l.top + 1 + static_cast<int>(i), l.left + (l.width - static_cast<int>(line.size())) / 2, line, kBoxAttr);
    }
    int col = l.left + (l.width - ButtonsWidth(box)) / 2;
    for (std::size_t i = 0; i < box.buttons.size(); ++i) {
      std::string caption = "[" + box.buttons[i] + "]";
      caption = caption.substr(0, static_cast<std::size_t>(std::max(0, right - col)));
      bool chosen = box.alert && static_cast<int>(i) == selected;
      PutText(bottom - 1, col, caption, kBoxAttr, chosen ? A_REVERSE : A_NORMAL);
      col += static_cast<int>(box.buttons[i].size()) + 4;
    }
    curs_set(0);
    wrefresh(stdscr);
  }

  SCREEN* screen_ = nullptr;
  bool wide_colors_ = false;
  bool holds_notes_ = false;
  std::bitset<258> pairs_made_;
};

std::unique_ptr<Backend> MakeFullScreenTerminal() {
  auto t = std::make_unique<TerminalBackend>();
  if (!t->Start()) return nullptr;
  return t;
}

// Linked into a program, the back end offers itself to the console before
// the program's main runs.
[[maybe_unused]] const bool offered = (OfferTerminalBackend(&MakeFullScreenTerminal), true);

}  // namespace

}  // namespace platform::console
