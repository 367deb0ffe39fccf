/*
 * Keeps the properties of fonts, console windows and the desktop, and passes them to the console
 * back end when it draws a host window. ConsoleWindow::New only stores what it is given; create
 * makes the host window and sets hosted_, which the other methods test before calling the back
 * end. The desktop size and the focus are shared by the whole program.
 */
#include "platform/window/window.h"

#include "platform/console/backend.h"
#include "platform/console/dialogs.h"
#include "platform/window/close_request.h"
#include "platform/window/close_signals.h"

namespace platform {
namespace {

Size desktop_size{1280, 1024};
bool desktop_chosen = false;  // by SetDesktopSize, over what the host reports
std::shared_ptr<Object> focus;

console::HostFont HostFontOf(const Font& f) {
  console::HostFont h;
  h.family = f.familyname;
  h.width = f.width;
  h.height = f.height;
  h.bold = f.bold;
  h.italic = f.italic;
  h.strikeout = f.strikeout;
  h.codepage = f.codepage;
  return h;
}

// The drawing context a window hands out; the console keeps no state in it.
class PresentationSpace : public Object {
 public:
  std::string ClassName() const override { return "PresSpace"; }
};

}  // namespace

std::shared_ptr<Font> Font::New() { return std::make_shared<Font>(); }

// Only sets the mark; ConsoleWindow::setfont accepts a font without testing it.
bool Font::create() {
  created_ = true;
  return true;
}

std::shared_ptr<ConsoleWindow> ConsoleWindow::New(std::shared_ptr<Object> parent, std::shared_ptr<Object> owner,
                                                  Point position, int rows, int cols, std::string title,
                                                  bool visible) {
  auto w = std::make_shared<ConsoleWindow>();
  w->parent = std::move(parent);
  w->owner = std::move(owner);
  w->position = position;
  w->rows = rows;
  w->cols = cols;
  w->title = std::move(title);
  w->visible = visible;
  return w;
}

bool ConsoleWindow::create() {
  created_ = true;
  InstallCloseRequestSignals();
  auto& backend = console::CurrentBackend();
  if (backend.HasHostWindow()) {
    console::HostWindow wanted;
    wanted.title = title;
    wanted.x = position.x;
    wanted.y = position.y;
    wanted.rows = rows;
    wanted.cols = cols;
    wanted.closeable = closeable;
    wanted.taskList = taskList;
    wanted.border = border;
    if (!backend.HostWindowCreate(wanted)) return false;
    hosted_ = true;
    // A font set before create could not reach the host then, so it is sent now, before the window
    // is shown.
    if (font_) backend.HostWindowSetFont(HostFontOf(*font_));
    if (visible) backend.HostWindowShow();
  }
  if (visible) console::ConsoleApplyWindow(title, rows, cols);
  return true;
}

std::shared_ptr<Object> ConsoleWindow::PresSpace() { return std::make_shared<PresentationSpace>(); }

bool ConsoleWindow::setfont(std::shared_ptr<Font> f) {
  if (!f) return false;
  font_ = std::move(f);
  if (hosted_) console::CurrentBackend().HostWindowSetFont(HostFontOf(*font_));
  return true;
}

Size ConsoleWindow::currentSize() const {
  Size host;
  if (hosted_ && console::CurrentBackend().HostWindowSize(host.width, host.height)) return host;
  // Without a host's answer the size is computed from the cells: 80 columns and 25 rows without a
  // font give 80 * 8 = 640 by 25 * 16 = 400.
  double w = font_ ? font_->width : kDefaultCellWidth;
  double h = font_ ? font_->height : kDefaultCellHeight;
  return Size{cols * w, rows * h};
}

bool ConsoleWindow::setpos(Point pos) {
  position = pos;
  if (hosted_) console::CurrentBackend().HostWindowMove(pos.x, pos.y);
  return true;
}

bool ConsoleWindow::show() {
  visible = true;
  if (hosted_) console::CurrentBackend().HostWindowShow();
  // Before create, show only records visible, and create then does the showing.
  if (created_) console::ConsoleApplyWindow(title, rows, cols);
  return true;
}

Size Desktop::currentSize() const {
  Size host;
  // A size set by SetDesktopSize wins over the host's, and the stored one also serves when the
  // host reports none.
  if (!desktop_chosen && console::CurrentBackend().HostDesktopSize(host.width, host.height)) return host;
  return desktop_size;
}

std::shared_ptr<Desktop> AppDesktop() {
  static auto desktop = std::make_shared<Desktop>();
  return desktop;
}

void SetDesktopSize(Size size) {
  desktop_size = size;
  desktop_chosen = true;
}

std::shared_ptr<Object> SetAppFocus(std::shared_ptr<Object> window) {
  // Copied, not moved, so AppFocus still answers the old window while the host changes the focus.
  // Null or an object of another class skips the host call but is still recorded.
  auto old = focus;
  if (auto w = std::dynamic_pointer_cast<ConsoleWindow>(window); w && w->hosted())
    console::CurrentBackend().HostWindowFocus();
  focus = std::move(window);
  return old;
}

std::shared_ptr<Object> AppFocus() { return focus; }

void ResetWindowsForTests() {
  // The returned old window is discarded, which drops the reference held by the registration.
  SetAppWindow(nullptr);
  focus.reset();
  desktop_size = Size{1280, 1024};
  desktop_chosen = false;
  ResetCloseRequestsForTests();
}

}  // namespace platform
