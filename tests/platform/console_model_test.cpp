// The console model: rows written by QOut and QQOut, overwriting, wrapping,
// scrolling, clearing, colours and the console-output switch.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "platform/window/window.h"
#include "support/testsupport.h"

using namespace platform;
using namespace platform::literals;

namespace {

// The resets give every test an empty console in the default colour with the cursor at row 0,
// column 0, which the expected positions count from. The reset in TearDown keeps a test's text and
// colour from reaching later suites.
class ConsoleModel : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    ConsoleResetForTests();
  }
  void TearDown() override { ConsoleResetForTests(); }
};

// The row's text without its trailing blanks.
std::string RowText(int row) { return RTrim(ConsoleRowText(row)); }

TEST_F(ConsoleModel, QOutStartsANewRowAndQQOutContinuesIt) {
  // QOut moves to the next row before it writes, so the first text lands on row 1 and row 0 stays
  // blank.
  QOut("abc");
  EXPECT_EQ(Row(), 1);
  EXPECT_EQ(Col(), 3);
  QQOut("de");
  EXPECT_EQ(RowText(0), "");
  EXPECT_EQ(RowText(1), "abcde");
  EXPECT_EQ(Col(), 5);
  QOut("");
  EXPECT_EQ(Row(), 2);
  EXPECT_EQ(Col(), 0);
}

TEST_F(ConsoleModel, NewLineAfterSetPosOverwritesTheNextRowKeepingItsTail) {
  SetPos(0, 0);
  QOut(" - Firma nr:  1:");
  QQOut(" (S) OK (Z) OK");
  // Because QOut goes down before writing, the cursor is set one row above the target: Row() is 1
  // here, so SetPos(0, 0) makes the next QOut rewrite row 1.
  SetPos(Row() - 1, 0);
  QOut(" - Firma nr:  2:");
  // The new text covers columns 0 to 15 only; the rest of the row is not blanked.
  EXPECT_EQ(RowText(1), " - Firma nr:  2: (S) OK (Z) OK");
  EXPECT_EQ(Row(), 1);
  EXPECT_EQ(Col(), 16);
}

TEST_F(ConsoleModel, WritingPastTheLastRowScrollsUp) {
  for (int i = 1; i <= 30; ++i) QOut("line " + std::to_string(i));
  EXPECT_EQ(Row(), kConsoleRows - 1);
  EXPECT_EQ(RowText(0), "line 6");
  EXPECT_EQ(RowText(23), "line 29");
  EXPECT_EQ(RowText(24), "line 30");
}

TEST_F(ConsoleModel, TextPastTheLastColumnWrapsAndScrollsAtTheBottom) {
  SetPos(3, 75);
  QQOut("abcdefgh");
  EXPECT_EQ(ConsoleRowText(3).substr(75), "abcde");
  EXPECT_EQ(RowText(4), "fgh");
  EXPECT_EQ(Row(), 4);
  EXPECT_EQ(Col(), 3);

  // Columns 78 and 79 take "xy"; "z" needs a row below the last, so everything moves up one and
  // row 24 becomes row 23.
  SetPos(24, 78);
  QQOut("xyz");
  EXPECT_EQ(ConsoleRowText(23).substr(78), "xy");
  EXPECT_EQ(RowText(24), "z");
  EXPECT_EQ(RowText(3), "fgh");  // the old row 4, one up
  EXPECT_EQ(Row(), 24);
  EXPECT_EQ(Col(), 1);
}

TEST_F(ConsoleModel, ScrollBlanksTheRegionInTheCurrentColourAndLeavesTheCursor) {
  for (int r = 0; r < kConsoleRows; ++r) {
    SetPos(r, 0);
    // One character short of the full width, so that filling row 24 cannot wrap and scroll the
    // rows already written.
    QQOut(std::string(kConsoleCols - 1, 'x'));
  }
  SetPos(10, 5);
  SetColor("w/b");
  // The arguments are top, left, bottom and right, with both ends included: rows 2 to 4, columns
  // 10 to 20.
  Scroll(2, 10, 4, 20);
  for (int r = 0; r < kConsoleRows; ++r)
    for (int c = 0; c < kConsoleCols - 1; ++c) {
      bool inside = r >= 2 && r <= 4 && c >= 10 && c <= 20;
      ASSERT_EQ(ConsoleCell(r, c), inside ? ' ' : 'x') << r << "," << c;
      ASSERT_EQ(ConsoleAttr(r, c), inside ? 0x17 : 0x07) << r << "," << c;
    }
  EXPECT_EQ(Row(), 10);
  EXPECT_EQ(Col(), 5);

  // Bounds beyond the console are clipped; the whole console in one call.
  Scroll(-5, -5, 100, 100);
  EXPECT_EQ(RowText(0), "");
  SetColor("gr+/r");
  Scroll();
  // Yellow on red is foreground 6 plus 8 for the "+", giving E, and background 4. The cell is the
  // bottom right corner, which the loops above left out.
  EXPECT_EQ(ConsoleAttr(24, 79), 0x4E);
  EXPECT_EQ(RowText(24), "");
}

TEST_F(ConsoleModel, ColourTextsGiveTheirAttributes) {
  struct Case {
    const char* color;
    int attr;
  } cases[] = {
      {"w/n", 0x07},  {"n+/n*", 0x88},   {"gr+/b", 0x1E},   {"bg/r", 0x43},  {"rb*/g", 0xA5},
      {"W+/BG", 0x3F}, {"n/w,w/n", 0x70}, {"15/1", 0x1F},   {"w", 0x07},     {" g / rb ", 0x52},
  };
  for (const auto& c : cases) EXPECT_EQ(ColorAttribute(c.color), c.attr) << c.color;
}

TEST_F(ConsoleModel, SetColorAnswersThePreviousTextAndColoursLaterOutput) {
  EXPECT_EQ(SetColor("gr+/b"), "w/n");
  EXPECT_EQ(SetColor("n+/n*"), "gr+/b");
  EXPECT_EQ(CurrentColor(), "n+/n*");
  QOut("a");
  EXPECT_EQ(ConsoleAttr(1, 0), 0x88);
  SetColor("w/n");
  QQOut("b");
  // A cell keeps the attribute it was written with; changing the colour does not repaint it.
  EXPECT_EQ(ConsoleAttr(1, 0), 0x88);
  EXPECT_EQ(ConsoleAttr(1, 1), 0x07);
}

TEST_F(ConsoleModel, ConsoleOutputOffWritesNothingAndKeepsTheCursor) {
  Set(kSetConsole, "OFF");
  QOut("hidden");
  QQOut("hidden");
  EXPECT_EQ(RowText(0), "");
  EXPECT_EQ(RowText(1), "");
  EXPECT_EQ(Row(), 0);
  EXPECT_EQ(Col(), 0);
  SetPos(5, 2);  // positioning is not console output
  EXPECT_EQ(Row(), 5);
  Set(kSetConsole, "ON");
  QQOut("shown");
  // The two blanks show that output resumes at column 2, where SetPos left the cursor while output
  // was off.
  EXPECT_EQ(RowText(5), "  shown");
}

TEST_F(ConsoleModel, CellsHoldCodePage852Bytes) {
  QQOut("Zażółć"_cp);
  EXPECT_EQ(ConsoleRowText(0).substr(0, 6), std::string("Zażółć"_cp));
  // The cast is needed where char is signed: the byte would otherwise compare as a negative
  // number.
  EXPECT_EQ(static_cast<unsigned char>(ConsoleCell(0, 2)), 0xBE);  // ż
  EXPECT_EQ(Col(), 6);
}

}  // namespace
