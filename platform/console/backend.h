// What a console back end does with the console's operations. The model
// (Screen) has already been updated when a back end is told about a change.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/screen.h"

namespace platform::console {

// A box as the back ends draw it.
struct Box {
  bool alert = false;
  std::string title;
  std::vector<std::string> lines;
  std::vector<std::string> buttons;
};

// The console window as the host's window system shows it, for back ends
// that draw a window of their own. Geometry in pixels, a position being the
// window's lower-left corner measured from the desktop's lower-left corner,
// y upward (as in window.h).
struct HostWindow {
  std::string title;  // code page 852
  double x = 0, y = 0;
  int rows = 25, cols = 80;
  bool closeable = true;
  bool taskList = true;
  int border = 0;
};
struct HostFont {
  std::string family;  // code page 852
  double width = 0, height = 0;
  bool bold = false, italic = false, strikeout = false;
  int codepage = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual ConsoleBackend kind() const = 0;
  // The text was written on a new line (QOut) or at the cursor (QQOut).
  virtual void NewLineWritten(const Screen&, std::string_view) {}
  virtual void TextWritten(const Screen&, std::string_view) {}
  // The cursor moved from (fromRow, fromCol) by SetPos.
  virtual void CursorMoved(const Screen&, int /*fromRow*/, int /*fromCol*/) {}
  // Cells changed other than by writing text (clearing).
  virtual void Changed(const Screen&) {}
  // Shows the box and answers the chosen button (1-based; 0: closed).
  virtual int ShowBox(const Screen& screen, const Box& box) = 0;
  virtual int Inkey(int hundredths) = 0;
  // The window's title and size in cells, when the window is created or shown.
  virtual void ApplyWindow(std::string_view /*title*/, int /*rows*/, int /*cols*/) {}
  // The program ends.
  virtual void Finish() {}

  // Back ends that show the console in a window of the host's window system
  // (the others keep the defaults: no window, nothing to do).
  virtual bool HasHostWindow() const { return false; }
  // Creates the window, invisible.
  virtual bool HostWindowCreate(const HostWindow&) { return false; }
  // Applies the font; the window is sized to rows x cols cells of it.
  virtual bool HostWindowSetFont(const HostFont&) { return false; }
  // The window's outer size; false when there is no window.
  virtual bool HostWindowSize(double& /*width*/, double& /*height*/) const { return false; }
  virtual bool HostWindowMove(double /*x*/, double /*y*/) { return false; }
  virtual bool HostWindowShow() { return false; }
  virtual bool HostWindowFocus() { return false; }
  // The desktop's size as the window system reports it.
  virtual bool HostDesktopSize(double& /*width*/, double& /*height*/) const { return false; }
};

std::unique_ptr<Backend> MakeHeadlessBackend();
std::unique_ptr<Backend> MakePlainBackend();
// Null when standard output cannot be driven as a full-screen terminal, or
// when the program has no terminal back end.
std::unique_ptr<Backend> MakeTerminalBackend();
// On a POSIX host the full-screen terminal back end is linked only into the
// programs that need it; it offers its maker here when the program starts.
using TerminalBackendMaker = std::unique_ptr<Backend> (*)();
void OfferTerminalBackend(TerminalBackendMaker maker);
// True when standard output is a terminal.
bool StdoutIsTerminal();

// Reads one line of the plain back end's input (without its line end);
// false at end of input. Pending close requests are delivered while waiting.
bool ReadInputLine(std::string& line);
// The same from the process's standard input (OS-specific).
bool ReadStdinLine(std::string& line);
// The stream the plain back end writes to.
std::ostream& PlainOutput();

}  // namespace platform::console

namespace platform::console {
// Tells the back end in use the application window's title and size in cells.
void ConsoleApplyWindow(std::string_view title, int rows, int cols);
}  // namespace platform::console

namespace platform::console {
// The console model and the back end in use (resolved at the first call).
Screen& TheScreen();
Backend& CurrentBackend();
// The input stream set for tests, or null for the process's standard input.
std::istream* InputStream();
// Forgets the recorded boxes and queued answers (dialogs).
void ResetBoxesForTests();
}  // namespace platform::console

namespace platform::console {
void QueueHeadlessAnswer(int answer);
void ClearHeadlessAnswers();
}  // namespace platform::console
