// The console's operations: the model is updated first, then the back end in
// use is told. Console output (QOut, QQOut) is a safe point for close requests.
#include <iostream>

#include "platform/console/backend.h"
#include "platform/console/console.h"
#include "platform/settings/settings.h"
#include "platform/window/close_request.h"

namespace platform {
namespace console {
namespace {

// The one console state of the process. The back end stays null until it is first needed or
// explicitly selected; the two streams are borrowed, never deleted here.
struct State {
  Screen screen;
  ConsoleBackend selected = ConsoleBackend::Auto;
  std::unique_ptr<Backend> backend;
  std::ostream* out = nullptr;
  std::istream* in = nullptr;
  ~State() {
    // Runs before the members are destroyed, so the back end can still use the screen and streams
    // while finishing.
    if (backend) backend->Finish();
  }
};

State& S() {
  static State s;
  return s;
}

// Terminal and Auto both fall back to the plain back end when no terminal back end can be made, so
// these choices still give a working console. Headless is only made on explicit request.
std::unique_ptr<Backend> Make(ConsoleBackend kind) {
  switch (kind) {
    case ConsoleBackend::Headless:
      return MakeHeadlessBackend();
    case ConsoleBackend::Plain:
      return MakePlainBackend();
    case ConsoleBackend::Terminal:
      if (auto t = MakeTerminalBackend()) return t;
      return MakePlainBackend();
    case ConsoleBackend::Auto:
      break;
  }
  if (StdoutIsTerminal())
    if (auto t = MakeTerminalBackend()) return t;
  return MakePlainBackend();
}

}  // namespace

Screen& TheScreen() { return S().screen; }

Backend& CurrentBackend() {
  auto& s = S();
  // Created at first use, so a selection made before any output costs no throwaway back end.
  if (!s.backend) s.backend = Make(s.selected);
  return *s.backend;
}

std::istream* InputStream() { return S().in; }
std::ostream& PlainOutput() { return S().out ? *S().out : std::cout; }

bool ReadInputLine(std::string& line) {
  if (std::istream* in = S().in) return static_cast<bool>(std::getline(*in, line));
  return ReadStdinLine(line);
}

void ConsoleApplyWindow(std::string_view title, int rows, int cols) {
  CurrentBackend().ApplyWindow(title, rows, cols);
}

}  // namespace console

using console::CurrentBackend;
using console::TheScreen;

void QOut(std::string_view text) {
  // Comes before the console setting is tested, so close requests are delivered even while output
  // is switched off.
  DeliverCloseRequests();
  if (!SetIsOn(kSetConsole)) return;
  auto& screen = TheScreen();
  screen.NewLine();
  screen.Write(text);
  CurrentBackend().NewLineWritten(screen, text);
}

void QQOut(std::string_view text) {
  DeliverCloseRequests();
  if (!SetIsOn(kSetConsole)) return;
  auto& screen = TheScreen();
  screen.Write(text);
  CurrentBackend().TextWritten(screen, text);
}

int Row() { return TheScreen().row(); }
int Col() { return TheScreen().col(); }

void SetPos(int row, int col) {
  auto& screen = TheScreen();
  // Read before the model moves, since the back end is told where the cursor came from.
  int fromRow = screen.row(), fromCol = screen.col();
  screen.SetPos(row, col);
  CurrentBackend().CursorMoved(screen, fromRow, fromCol);
}

void Scroll() { Scroll(0, 0, kConsoleRows - 1, kConsoleCols - 1); }

void Scroll(int top, int left, int bottom, int right) {
  auto& screen = TheScreen();
  screen.Clear(top, left, bottom, right);
  CurrentBackend().Changed(screen);
}

std::string SetColor(std::string_view color) {
  auto& screen = TheScreen();
  std::string old = screen.color();
  // An empty colour text selects "w/n", white on black.
  screen.SetColor(color.empty() ? std::string_view("w/n") : color);
  return old;
}

std::string CurrentColor() { return TheScreen().color(); }

std::string ConsoleRowText(int row) {
  // Starts as a full row of blanks, so a row outside the screen gives a text of the usual width.
  std::string text(kConsoleCols, ' ');
  if (row < 0 || row >= kConsoleRows) return text;
  for (int c = 0; c < kConsoleCols; ++c) text[c] = TheScreen().at(row, c).ch;
  return text;
}

char ConsoleCell(int row, int col) {
  if (row < 0 || row >= kConsoleRows || col < 0 || col >= kConsoleCols) return ' ';
  return TheScreen().at(row, col).ch;
}

std::uint8_t ConsoleAttr(int row, int col) {
  if (row < 0 || row >= kConsoleRows || col < 0 || col >= kConsoleCols) return 0;
  return TheScreen().at(row, col).attr;
}

void ConsoleSelectBackend(ConsoleBackend kind) {
  auto& s = console::S();
  s.selected = kind;
  s.backend.reset();
  // An explicit kind is built at once; Auto waits for CurrentBackend to choose at the next use.
  if (kind != ConsoleBackend::Auto) s.backend = console::Make(kind);
}

ConsoleBackend CurrentConsoleBackend() {
  auto& s = console::S();
  // Answers Auto while no back end exists yet, and does not create one just to answer.
  return s.backend ? s.backend->kind() : ConsoleBackend::Auto;
}

// The stream must outlive its use here; null returns plain output to std::cout.
void ConsoleSetOutput(std::ostream* out) { console::S().out = out; }
void ConsoleSetInput(std::istream* in) { console::S().in = in; }

void ConsoleResetForTests() {
  auto& s = console::S();
  s.out = nullptr;
  s.in = nullptr;
  s.screen.Reset();
  // Tests get the headless back end rather than Auto, so the outcome does not depend on whether
  // they run in a terminal.
  ConsoleSelectBackend(ConsoleBackend::Headless);
  console::ResetBoxesForTests();
}

}  // namespace platform
