// The text console window object, its font object, the desktop and the
// input focus. Sizes and positions are in pixels; a position is the window's
// lower-left corner measured from the desktop's lower-left corner, y upward.
//
// The objects keep every property they are given so that it can be read back;
// each console back end applies what its host can (the terminal one: the
// title and a request for the window's rows and columns).
#pragma once

#include <memory>
#include <string>

#include "platform/value/value.h"

namespace platform {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

class Font : public Object {
 public:
  std::string ClassName() const override { return "Font"; }
  static std::shared_ptr<Font> New();

  std::string familyname;
  int codepage = 0;
  bool italic = false;
  double height = 0;
  double width = 0;
  bool bold = false;
  bool strikeout = false;

  bool create();
  bool created() const { return created_; }

 private:
  bool created_ = false;
};

class ConsoleWindow : public Object {
 public:
  std::string ClassName() const override { return "ConsoleWindow"; }
  // The cell size of the font a window has before setfont.
  static constexpr double kDefaultCellWidth = 8;
  static constexpr double kDefaultCellHeight = 16;

  static std::shared_ptr<ConsoleWindow> New(std::shared_ptr<Object> parent, std::shared_ptr<Object> owner,
                                            Point position, int rows, int cols, std::string title,
                                            bool visible);

  std::shared_ptr<Object> parent;
  std::shared_ptr<Object> owner;
  Point position;
  int rows = 25;
  int cols = 80;
  std::string title;  // code page 852
  bool visible = false;
  int icon = 0;
  bool taskList = false;
  bool closeable = false;
  int border = 0;
  // Runs for each close request of the window; the window stays open.
  CodeBlock close;

  // Makes the window exist on the host; its close requests start to arrive.
  bool create();
  bool created() const { return created_; }
  // Shown as a window of the host's window system (the console back end in
  // use draws one): the geometry is then the one that system reports.
  bool hosted() const { return hosted_; }
  // The window's drawing context (a fresh object each time).
  std::shared_ptr<Object> PresSpace();
  // Applies the font: the window then measures cols x font width by rows x
  // font height.
  bool setfont(std::shared_ptr<Font> font);
  std::shared_ptr<Font> font() const { return font_; }
  Size currentSize() const;
  bool setpos(Point pos);
  bool show();

 private:
  bool created_ = false;
  bool hosted_ = false;
  std::shared_ptr<Font> font_;
};

class Desktop : public Object {
 public:
  std::string ClassName() const override { return "Desktop"; }
  Size currentSize() const;
};

// The desktop the application runs on.
std::shared_ptr<Desktop> AppDesktop();
// The desktop size reported on every back end (tests choose it); the default
// is 1280 x 1024, which the terminal and plain back ends report as well. A
// back end with a window of the host's window system reports the host's
// desktop until a size is chosen here.
void SetDesktopSize(Size size);

// Gives the window the input focus; answers the window that had it.
std::shared_ptr<Object> SetAppFocus(std::shared_ptr<Object> window);
std::shared_ptr<Object> AppFocus();

// Tests: no application window, no focus, the default desktop, no close
// request pending and the close signals back to their default handling.
void ResetWindowsForTests();

}  // namespace platform
