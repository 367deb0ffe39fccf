#include <algorithm>
#include <memory>
#include <string>

#include "appsys/appsys.h"
#include "platform/callstack/callstack.h"
#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/fs/fs.h"
#include "platform/text/bom.h"
#include "platform/text/cp852.h"
#include "platform/window/window.h"

namespace {

// The product title is a build setting written in UTF-8.
std::string ProductTitle() { return platform::cp852::FromUtf8(WIRDAN_TITLE); }

constexpr int kIconResource = 100;
constexpr int kBorderStyle = 2;
constexpr int kOemCharset = 255;

}  // namespace

void AppSys() {
  ROUTINE("APPSYS");
  using platform::Point;
  using platform::Size;

  // The desktop's size.
  Size app_size = platform::AppDesktop()->currentSize();
  // The default console font cell.
  double fh = 18;
  double fw = 10;
  // The text area of 25 rows by 80 columns of that font.
  Size cur_size{80 * fw, 25 * fh};
  // Centred on the desktop.
  Point cur_pos{(app_size.width - cur_size.width) / 2, (app_size.height - cur_size.height) / 2};
  // The default font.
  std::string cur_font = "Terminal";
  std::string cur_bold = "N";

  // Position and font from the settings file. A file with fewer than six
  //    fields keeps the default of every field it lacks.
  const std::string cfg = ".\\setings\\main_pos.cfg";
  if (platform::File(cfg)) {
    std::string st;
    int handle = platform::FOpen(cfg);
    long size = platform::FSize(handle);
    platform::FRead(handle, st, size);
    platform::FClose(handle);
    // Saved by an editor that marks UTF-8: the same settings.
    st = std::string(platform::WithoutUtf8Bom(st));

    platform::List aTok = st_tok(st);
    auto field = [&aTok](std::size_t n) -> const std::string* {
      return n <= aTok.size() ? &aTok[n - 1].text() : nullptr;
    };
    if (auto f = field(1)) cur_pos.x = std::max(platform::Val(*f), 0.0);
    if (auto f = field(2)) cur_pos.y = std::max(platform::Val(*f), 0.0);
    if (auto f = field(3)) fw = platform::Val(*f);
    if (auto f = field(4)) fh = platform::Val(*f);
    if (auto f = field(5)) cur_bold = *f;
    if (auto f = field(6)) cur_font = *f;
  }

  // The console window, invisible until it is shown at the end.
  auto oCrt = platform::ConsoleWindow::New(nullptr, nullptr, cur_pos, 25, 80, ProductTitle(), false);
  oCrt->icon = kIconResource;
  oCrt->taskList = true;
  oCrt->closeable = true;
  oCrt->border = kBorderStyle;
  oCrt->close = [](std::vector<platform::Value>&) {
    xclose();
    return platform::Value();
  };

  // Create it and make it the application window.
  oCrt->create();
  oCrt->PresSpace();
  platform::SetAppWindow(oCrt);

  // The console font.
  auto oFont = platform::Font::New();
  oFont->familyname = cur_font;
  oFont->codepage = kOemCharset;
  oFont->italic = false;
  oFont->height = fh;
  oFont->width = fw;
  oFont->bold = cur_bold == "T";
  oFont->strikeout = false;
  oFont->create();

  // The window takes 25 x 80 cells of the font.
  oCrt->setfont(oFont);
  // Its actual size.
  cur_size = oCrt->currentSize();

  // Too large for the desktop: top-left corner on the desktop's.
  if (app_size.width < cur_size.width || app_size.height < cur_size.height)
    oCrt->setpos(Point{0, app_size.height - oCrt->currentSize().height});

  // Colour, a blank console, the cursor home.
  platform::SetColor("n+/n*");
  platform::Scroll(0, 0, 24, 79);
  platform::SetPos(0, 0);

  // Visible, with the input focus.
  oCrt->show();
  platform::SetAppFocus(oCrt);
}
