// The console window as Windows shows it: geometry, font, title and focus as
// the window system reports them after AppSys; the close button refused by
// the guard while closing is not allowed; boxes as dialog windows, closed by
// the test.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "appsys/appsys.h"
#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/error/error.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "platform/window/window.h"
#include "support/testsupport.h"
#include "support/win32/boxes.h"

using namespace platform;
using namespace platform::literals;
using testsupport::win32::BoxCloser;
using testsupport::win32::SeenBox;
using testsupport::win32::Wide852;

namespace {

class HostWindow : public testsupport::PlatformTest {
 protected:
  // The backend is chosen after the common set-up and given back before the common tear-down, so
  // the window lives strictly inside the two.
  void SetUp() override {
    testsupport::PlatformTest::SetUp();
    ConsoleSelectBackend(ConsoleBackend::Terminal);  // the window of its own
  }
  void TearDown() override {
    ConsoleSelectBackend(ConsoleBackend::Headless);  // closes the window
    testsupport::PlatformTest::TearDown();
  }

  // Answers the handle of the window that AppSys made the system show. The tests stop at a null
  // handle, since nothing after it could be measured.
  HWND RunAppSys(std::optional<std::string> settings) {
    if (settings) {
      std::filesystem::create_directory(dir / "setings");
      testsupport::WriteFile(dir / "setings" / "main_pos.cfg", *settings);
    }
    testsupport::ChangeDir cd(dir.path());
    AppSys();
    // This process's window: the tests of other processes show theirs on the same desktop.
    return testsupport::win32::WaitForConsoleWindow(GetCurrentProcessId(), 5);
  }

  testsupport::TempDir dir;
};

// outer is the whole window in screen coordinates, client the area inside the frame. A client
// rectangle starts at 0, 0, so its right and bottom are the width and height.
struct Geometry {
  RECT outer{}, client{};
  LOGFONTW font{};
};

// A window answers WM_GETFONT with null when it uses the system font; the font then stays all zero
// and the checks of its size and face fail.
Geometry Measure(HWND w) {
  Geometry g;
  GetWindowRect(w, &g.outer);
  GetClientRect(w, &g.client);
  auto font = reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0));
  if (font) GetObjectW(font, sizeof g.font, &g.font);
  return g;
}

TEST_F(HostWindow, GeometryFontTitleAndFocusAsTheWindowSystemReportsThem) {
  // The desktop is whatever the machine has, so the centred position is computed here. On 1920 by
  // 1080 the default 800 by 450 window would be expected at 560, 315.
  const double W = GetSystemMetrics(SM_CXSCREEN), H = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_GT(W, 0);
  struct Case {
    const char* label;
    std::optional<std::string> settings;
    double x, y;  // lower-left corner, from the desktop's lower-left, y upward
    int fw, fh;
    bool bold;
    const wchar_t* face;
  };
  const Case cases[] = {
      {"no settings: centred", std::nullopt, (W - 800) / 2, (H - 450) / 2, 10, 18, false, L"Terminal"},
      {"settings", std::string("100|50|8|12|T|Terminal|\r\n"), 100, 50, 8, 12, true, L"Terminal"},
      {"trimmed family", std::string(" -20 | 35 |10|18|N| Courier New |"), 0, 35, 10, 18, false, L"Courier New"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a fresh platform. The backend is chosen again after the reset, and the
    // settings folder of the case before is removed, so that no case reads another's file.
    testsupport::ResetPlatform();
    ConsoleSelectBackend(ConsoleBackend::Terminal);
    std::filesystem::remove_all(dir / "setings");
    HWND w = RunAppSys(c.settings);
    ASSERT_NE(w, nullptr);
    Geometry g = Measure(w);
    EXPECT_EQ(g.client.right, 80 * c.fw);
    EXPECT_EQ(g.client.bottom, 25 * c.fh);
    // Half of an odd difference ends in .5, which a whole pixel cannot hold; the tolerance of half
    // a pixel covers that.
    EXPECT_NEAR(g.outer.left, c.x, 0.5);
    // The window system counts y downward from the top of the screen, the settings upward from the
    // bottom; H - bottom turns one into the other.
    EXPECT_NEAR(H - g.outer.bottom, c.y, 0.5);
    // A positive lfHeight is the height of the character cell, which is why it can be compared
    // with the row height directly.
    EXPECT_EQ(g.font.lfHeight, c.fh);
    EXPECT_EQ(g.font.lfWidth, c.fw);
    EXPECT_EQ(g.font.lfWeight >= FW_BOLD, c.bold);
    EXPECT_EQ(std::wstring(g.font.lfFaceName), c.face);
    // What the platform's window object tells is the window system's size.
    auto win = std::dynamic_pointer_cast<ConsoleWindow>(SetAppWindow());
    ASSERT_TRUE(win);
    // The platform's size is that of the whole window, so it is compared with the outer rectangle
    // and not with the client area.
    EXPECT_EQ(win->currentSize(), (Size{double(g.outer.right - g.outer.left), double(g.outer.bottom - g.outer.top)}));
    wchar_t title[256] = {};
    GetWindowTextW(w, title, 256);
    EXPECT_EQ(std::wstring(title), Wide852(std::string(WIRDAN_TITLE ""_cp)));
    EXPECT_TRUE(IsWindowVisible(w));
    // GetFocus looks only at the calling thread's message queue, so the window has to belong to
    // the thread that runs the test.
    EXPECT_EQ(GetFocus(), w);
  }
}

// A 40 by 60 cell asks for 80 * 40 = 3200 by 25 * 60 = 1500 pixels. The case relies on a desktop
// that is smaller than this in at least one direction.
TEST_F(HostWindow, AWindowLargerThanTheDesktopMovesToItsTopLeftCorner) {
  HWND w = RunAppSys(std::string("300|200|40|60|N|Courier New|"));
  ASSERT_NE(w, nullptr);
  Geometry g = Measure(w);
  EXPECT_EQ(g.client.right, 3200);
  EXPECT_EQ(g.outer.left, 0);
  EXPECT_EQ(g.outer.top, 0);
}

TEST_F(HostWindow, TheCloseButtonIsRefusedWhileClosingIsNotAllowed) {
  HWND w = RunAppSys(std::nullopt);
  ASSERT_NE(w, nullptr);
  const std::wstring refusal = Wide852(std::string("Aby zamknąć program musisz być na głównym menu"_cp));
  {
    // The refusal box holds QOut until it is answered, so the closer has to be at work before the
    // first request. It is stopped before its list is read, which makes the list complete.
    BoxCloser closer(GetCurrentProcessId(), {1});
    for (int i = 0; i < 2; ++i) {
      // Posting only queues the message and returns at once; the request is met when the next QOut
      // runs.
      PostMessageW(w, WM_CLOSE, 0, 0);
      QOut("praca");  // the next safe point: the guard refuses with its box
    }
    closer.Stop();
    auto seen = closer.Seen();
    // Two requests have to give two boxes: a refusal must not use up the guard for the next click.
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& box : seen) {
      EXPECT_EQ(box.lines, std::vector<std::wstring>{refusal});
      EXPECT_TRUE(box.ownerDisabled) << "the box is modal over the console window";
    }
  }
  EXPECT_TRUE(IsWindow(w)) << "the window stays open";
  EXPECT_TRUE(IsWindowEnabled(w));
  EXPECT_EQ(PublicGet("wolno_zamykac"), Value(false));
  // QOut moves to a new line before it writes, so from row 0 the two calls fill rows 1 and 2.
  EXPECT_EQ(RTrim(ConsoleRowText(2)), "praca") << "the run went on";

  // With closing allowed the same click ends the run instead: QuitException comes out of QOut,
  // with no closer needed because no box appears.
  PublicSet("wolno_zamykac", true);
  PostMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_THROW(QOut("koniec"), QuitException);
}

TEST_F(HostWindow, BoxesAreDialogsWithTheirTitleLinesAndButtonsAndAnswerWhatWasPressed) {
  ASSERT_NE(RunAppSys(std::nullopt), nullptr);
  struct Case {
    const char* label;
    bool alert;
    int press;  // 0: Esc
    int answer;
  };
  const Case cases[] = {
      {"second of two buttons", true, 2, 2},
      {"first button", true, 1, 1},
      {"Esc on an alert", true, 0, 0},
      {"a message box", false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BoxCloser closer(GetCurrentProcessId(), {c.press});
    int answer = 1;
    // The ";" in an alert's text starts a new line, so the box is expected with two lines. The
    // blanks around the captions " Tak " and " Nie " have to survive on the buttons.
    if (c.alert)
      answer = Alert(std::string("Wysłać raport?;Błąd w firmie 3"_cp), {std::string(" Tak "), std::string(" Nie ")});
    else
      MsgBox(std::string("Wszystkie Firmy są OK"_cp), "Kontrola");
    closer.Stop();
    auto seen = closer.Seen();
    ASSERT_EQ(seen.size(), 1u);
    if (c.alert) {
      EXPECT_EQ(answer, c.answer);
      EXPECT_EQ(seen[0].lines, (std::vector<std::wstring>{Wide852(std::string("Wysłać raport?"_cp)),
                                                           Wide852(std::string("Błąd w firmie 3"_cp))}));
      EXPECT_EQ(seen[0].buttons, (std::vector<std::wstring>{L" Tak ", L" Nie "}));
    } else {
      EXPECT_EQ(seen[0].title, L"Kontrola");
      EXPECT_EQ(seen[0].lines, std::vector<std::wstring>{L"Wszystkie Firmy s\u0105 OK"});
      EXPECT_EQ(seen[0].buttons, std::vector<std::wstring>{L"OK"});
    }
    // The platform's own record of the box has to agree with what was pressed. For the message box
    // this is the one check of its answer.
    EXPECT_EQ(ShownBoxes().back().answer, c.answer);
  }
}

}  // namespace
