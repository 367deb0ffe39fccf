// The console window set-up on a desktop the test chooses, with and without
// the settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "appsys/appsys.h"
#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/text/cp852.h"
#include "platform/window/window.h"
#include "support/testsupport.h"

using namespace platform;

namespace {

// Run can be called more than once in a test. The folder and its settings file last for the whole
// test, so a std::nullopt run after one with settings would still find the earlier file.
class AppSysTest : public testsupport::PlatformTest {
 protected:

  // Runs AppSys in a package folder holding the settings text (none: no file)
  // and answers the window it registered.
  std::shared_ptr<ConsoleWindow> Run(Size desktop, std::optional<std::string> settings) {
    // The desktop size goes in before AppSys runs, because the default position is worked out from
    // it.
    SetDesktopSize(desktop);
    if (settings) {
      std::filesystem::create_directory(dir / "setings");
      testsupport::WriteFile(dir / "setings" / "main_pos.cfg", *settings);
    }
    // The package folder becomes the current folder because the settings file is looked up
    // relative to it.
    testsupport::ChangeDir cd(dir.path());
    AppSys();
    // The cast answers null when the registered window is not a console window; the tests assert
    // on that before they read any field.
    return std::dynamic_pointer_cast<ConsoleWindow>(SetAppWindow());
  }

  testsupport::TempDir dir;
};

// What a case expects: pos is the window's lower-left corner with y counted upward from the bottom
// of the desktop, fw and fh are one character cell.
struct Expected {
  Point pos;
  double fw, fh;
  bool bold;
  std::string font;
};

// A failed ASSERT leaves only this helper, so the caller's loop goes on with the next case; the
// label tells which one failed.
void ExpectWindow(const std::shared_ptr<ConsoleWindow>& w, const Expected& e, const std::string& label) {
  ASSERT_TRUE(w) << label;
  ASSERT_TRUE(w->font()) << label;
  EXPECT_EQ(w->position, e.pos) << label << ": " << w->position.x << ", " << w->position.y;
  EXPECT_EQ(w->font()->width, e.fw) << label;
  EXPECT_EQ(w->font()->height, e.fh) << label;
  EXPECT_EQ(w->font()->bold, e.bold) << label;
  EXPECT_EQ(w->font()->familyname, e.font) << label;
  // The window's size follows from the font, 80 columns by 25 rows: a 10 by 18 cell gives 800 by
  // 450.
  EXPECT_EQ(w->currentSize(), (Size{80 * e.fw, 25 * e.fh})) << label;
}

// The default window is 800 by 450. On 1280 by 1024 the centre is (1280 - 800) / 2 = 240 and (1024
// - 450) / 2 = 287; on 1366 by 768 it is 283 and 159.
TEST_F(AppSysTest, WithoutASettingsFileTheWindowIsCentredWithTheDefaultFont) {
  ExpectWindow(Run({1280, 1024}, std::nullopt), {{240, 287}, 10, 18, false, "Terminal"}, "1280x1024");
  ExpectWindow(Run({1366, 768}, std::nullopt), {{283, 159}, 10, 18, false, "Terminal"}, "1366x768");
}

// The fields are x, y, cell width, cell height, bold and family. Only the exact text "T" among
// these cases gives bold. A negative x becomes 0, "abc" and "x" read as 0, "12x" reads as 12, and
// fields after the sixth are ignored.
TEST_F(AppSysTest, SettingsFileGivesPositionAndFont) {
  struct Case {
    std::string settings;
    Expected expected;
  } cases[] = {
      {"100|50|8|12|T|Terminal|", {{100, 50}, 8, 12, true, "Terminal"}},
      {" -20 | 35 |10|18|N| Courier New |\r\n", {{0, 35}, 10, 18, false, "Courier New"}},
      {"1|2|10|18|t|Terminal|", {{1, 2}, 10, 18, false, "Terminal"}},
      {"1|2|10|18|TRUE|Terminal|", {{1, 2}, 10, 18, false, "Terminal"}},
      {"1|2|10|18|Y|Terminal|", {{1, 2}, 10, 18, false, "Terminal"}},
      {"1|2|9|16|T|Lucida Console|ignored|more|", {{1, 2}, 9, 16, true, "Lucida Console"}},
      {"abc|12x|7.5|x|N|Fixedsys|", {{0, 12}, 7.5, 0, false, "Fixedsys"}},
      {"\xEF\xBB\xBF" "100|50|8|12|T|Terminal|", {{100, 50}, 8, 12, true, "Terminal"}},  // saved with a byte-order mark
  };
  for (const auto& c : cases) ExpectWindow(Run({1280, 1024}, c.settings), c.expected, c.settings);
}

// A field counts only when its "|" is there: "50|" sets x and leaves y at the centred 287, and the
// unfinished "Lucida" leaves the family at Terminal.
TEST_F(AppSysTest, FieldsMissingFromAShortSettingsFileKeepTheirDefaults) {
  struct Case {
    std::string settings;
    Expected expected;
  } cases[] = {
      {"", {{240, 287}, 10, 18, false, "Terminal"}},
      {"50|", {{50, 287}, 10, 18, false, "Terminal"}},
      {"300|200|12|20|T|Lucida", {{300, 200}, 12, 20, true, "Terminal"}},  // no final "|"
  };
  for (const auto& c : cases) {
    ExpectWindow(Run({1280, 1024}, c.settings), c.expected, c.settings);
    EXPECT_TRUE(ShownBoxes().empty()) << c.settings;
  }
}

// One side too large is enough to replace both coordinates: x becomes 0 and y the desktop height
// less the window height. A 20 by 50 cell makes 1600 by 1250, so y is -226. A 16 by 40 cell makes
// 1280 by 1000, which still fits, so y stays 0 and does not become 24.
TEST_F(AppSysTest, AWindowTooLargeForTheDesktopMovesToItsTopLeftCorner) {
  struct Case {
    std::string settings;
    Point pos;
  } cases[] = {
      {"100|100|20|50|N|Terminal|", {0, 1024 - 1250}},  // both too large
      {"100|100|17|18|N|Terminal|", {0, 1024 - 450}},   // only too wide
      {"100|100|10|41|N|Terminal|", {0, 1024 - 1025}},  // only too high
      {"1000|900|10|18|N|Terminal|", {1000, 900}},      // fits, partly off the desktop: stays
      {"0|0|16|40|N|Terminal|", {0, 0}},                // exactly the desktop's size
  };
  for (const auto& c : cases) {
    auto w = Run({1280, 1024}, c.settings);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->position, c.pos) << c.settings << ": " << w->position.x << ", " << w->position.y;
  }
}

TEST_F(AppSysTest, TheWindowIsRegisteredShownAndFocusedOverABlankConsole) {
  // Text put out beforehand gives AppSys something to clear; the checks at the end want blank rows
  // and the cursor back at 0, 0.
  QOut("left over");
  auto w = Run({1280, 1024}, std::nullopt);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->title, cp852::FromUtf8(WIRDAN_TITLE));
  EXPECT_EQ(w->rows, 25);
  EXPECT_EQ(w->cols, 80);
  EXPECT_EQ(w->parent, nullptr);
  EXPECT_EQ(w->owner, nullptr);
  EXPECT_EQ(w->icon, 100);
  EXPECT_TRUE(w->taskList);
  EXPECT_TRUE(w->closeable);
  EXPECT_EQ(w->border, 2);
  EXPECT_TRUE(w->created());
  EXPECT_TRUE(w->visible);
  EXPECT_TRUE(static_cast<bool>(w->close));
  EXPECT_EQ(AppFocus(), w);

  auto f = w->font();
  EXPECT_TRUE(f->created());
  EXPECT_EQ(f->codepage, 255);
  EXPECT_FALSE(f->italic);
  EXPECT_FALSE(f->strikeout);

  EXPECT_EQ(CurrentColor(), "n+/n*");
  EXPECT_EQ(Row(), 0);
  EXPECT_EQ(Col(), 0);
  for (int r = 0; r < kConsoleRows; ++r) EXPECT_EQ(ConsoleRowText(r), std::string(80, ' ')) << r;
  // The cell in the far corner carries the colour too, so the clearing covered the whole console
  // and not just the rows in use.
  EXPECT_EQ(ConsoleAttr(24, 79), ColorAttribute("n+/n*"));
}

}  // namespace
