// The plain back end's stream and the boxes of the plain and headless back
// ends.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/text/cp852.h"
#include "support/testsupport.h"

using namespace platform;
using namespace platform::literals;

namespace {

class ConsoleBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    ConsoleResetForTests();
  }
  void TearDown() override { ConsoleResetForTests(); }

  // Plain back end writing to `out` and reading `input`.
  void UsePlain(const std::string& input = {}) {
    in.clear();
    in.str(input);
    ConsoleSetOutput(&out);
    ConsoleSetInput(&in);
    ConsoleSelectBackend(ConsoleBackend::Plain);
  }

  std::ostringstream out;
  std::istringstream in;
};

TEST_F(ConsoleBoxes, BoxLinesBreakAtSemicolonsAndLineEnds) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one;two", {"one", "two"}},
      {"one\r\ntwo;three", {"one", "two", "three"}},
      {"a;;b", {"a", "", "b"}},
      {"", {""}},
      {"end;", {"end", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(BoxLines(c.text), c.lines) << c.text;
}

TEST_F(ConsoleBoxes, PlainStreamKeepsEveryLineWhenTheCursorMovesBack) {
  UsePlain();
  QOut(" - Firma nr:  1:");
  QQOut(" (S) OK");
  QQOut(" (Z) OK");
  SetPos(Row() - 1, 0);  // the next line replaces this one on a screen
  QOut(" - Firma nr:  2:");
  QQOut(" (S) usunięto rekordów-2"_cp);
  SetPos(Row(), Col() + 3);  // forward on the same row: blanks
  QQOut("x");
  EXPECT_EQ(out.str(), " - Firma nr:  1: (S) OK (Z) OK\n - Firma nr:  2: (S) usunięto rekordów-2   x");
  // The model is kept as with any back end.
  EXPECT_EQ(RTrim(ConsoleRowText(1)), " - Firma nr:  2: (S) usunięto rekordów-2   x"_cp);
}

TEST_F(ConsoleBoxes, PlainAlertPrintsItsLinesAndButtonsAndReadsTheAnswer) {
  struct Case {
    std::string input;
    int answer;
  } cases[] = {
      {"2\n", 2},          {"  anuluj \n", 2}, {"TAK\n", 1}, {"\n", 1},
      {"7\nnie wiem\n2\n", 2},  // answers naming no button are asked again
      // The end of the input is no answer: closed without a choice, never
      // the first button.
      {"", 0},
      {"9\n", 0},
  };
  for (const auto& c : cases) {
    ConsoleResetForTests();
    out.str("");
    UsePlain(c.input);
    QQOut("progress");
    int answer = Alert("Pierwsza linia;druga\r\ntrzecia", {" Tak ", "Anuluj"});
    EXPECT_EQ(answer, c.answer) << c.input;
    std::string printed = out.str();
    EXPECT_EQ(printed.rfind("progress\nPierwsza linia\ndruga\ntrzecia\n[ Tak ] [ Anuluj ]\n", 0), 0u) << printed;
  }
}

TEST_F(ConsoleBoxes, PlainMsgBoxShowsTitleAndTakesOneLine) {
  UsePlain("\nnext\n");
  MsgBox("Zakończono;bez błędów"_cp, "Informacja");
  EXPECT_EQ(out.str(), "Informacja\nZakończono\nbez błędów\n[ OK ]\n");
  EXPECT_EQ(Inkey(0), 'n');  // the box took only its own line
  EXPECT_EQ(Inkey(0), 0);    // end of input
  // A box at the end of the input is closed without a choice, and the
  // program goes on.
  MsgBox("Koniec", "Informacja");
  EXPECT_EQ(ShownBoxes().back().answer, 0);
}

TEST_F(ConsoleBoxes, HeadlessRecordsBoxesAndAnswersFromTheQueue) {
  MsgBox("a;b", "Tytuł"_cp);
  QueueBoxAnswer(2);
  QueueBoxAnswer(0);
  QueueBoxAnswer(5);  // no such button: closed without a choice
  std::vector<std::string> buttons = {" ESC ", "Dalej"};
  EXPECT_EQ(Alert("x", buttons), 2);
  EXPECT_EQ(Alert("y", buttons), 0);
  EXPECT_EQ(Alert("z", buttons), 0);
  EXPECT_EQ(Alert("w\r\nv", buttons), 1);  // queue empty: the first button
  EXPECT_EQ(Inkey(0), 0);

  const auto& boxes = ShownBoxes();
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_FALSE(boxes[0].alert);
  EXPECT_EQ(boxes[0].title, "Tytuł"_cp);
  EXPECT_EQ(boxes[0].text, "a;b");
  EXPECT_EQ(boxes[0].lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(boxes[4].alert);
  EXPECT_EQ(boxes[4].lines, (std::vector<std::string>{"w", "v"}));
  EXPECT_EQ(boxes[4].buttons, buttons);
  EXPECT_EQ(boxes[1].answer, 2);
  // Boxes leave the console as it was.
  EXPECT_EQ(RTrim(ConsoleRowText(12)), "");
}

}  // namespace
