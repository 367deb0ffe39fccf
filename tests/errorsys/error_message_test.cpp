/*
 * Calls ErrorMessage directly on hand-made error objects and compares the text it returns, in
 * which semicolons separate the lines. Bare gives the smallest object, whose message is the
 * heading and the thread line; the tests then set further members and check which lines appear,
 * and where.
 */
#include <gtest/gtest.h>

#include "errorsys/errorsys.h"
#include "platform/text/cp852.h"

namespace {

using errorhandling::ErrorMessage;
using platform::List;
using platform::Value;
using namespace platform::literals;

// Converts nothing: the _cp literals are already in the code page, and this only copies them into
// a std::string.
std::string Cp(std::string_view s) { return std::string(s); }

// An error object with nothing set but the severity and the thread.
platform::ErrorPtr Bare(int severity = 2) {
  auto e = std::make_shared<platform::ErrorObject>();
  e->severity = severity;
  e->thread = 1;
  return e;
}

TEST(ErrorMessage, BareObjectGivesHeadingSubstitutesAndThread) {
  EXPECT_EQ(ErrorMessage(Bare(2)), Cp("Błąd       : ????" "/????;Id wątku   : 1"_cp));
  EXPECT_EQ(ErrorMessage(Bare(1)), Cp("Ostrzeżenie: ????" "/????;Id wątku   : 1"_cp));
  EXPECT_EQ(ErrorMessage(Bare(0)).substr(0, 13), Cp("Ostrzeżenie: "_cp));
}

TEST(ErrorMessage, EveryLineInOrder) {
  auto e = Bare();
  e->subSystem = "DBFNTX";
  e->subCode = 1001;
  e->description = "Open error";
  e->fileName = "firma1\\v_z.dbf";
  e->operation = "DBUSEAREA";
  e->thread = 12;
  EXPECT_EQ(ErrorMessage(e), Cp("Błąd       : DBFNTX/1001"
                                ";Opis       : Open error"
                                ";Plik       : firma1\\v_z.dbf"
                                ";Działanie  : DBUSEAREA"
                                ";Id wątku   : 12"_cp));
}

TEST(ErrorMessage, EmptyDescriptionKeepsItsLineButBlankFileNameAndOperationDoNot) {
  auto e = Bare();
  // An empty text still counts as a description, unlike one never set; a file name of blanks alone
  // is dropped.
  e->description = "";
  e->fileName = "        ";
  e->operation = "";
  e->subCode = -3;
  EXPECT_EQ(ErrorMessage(e), Cp("Błąd       : ????" "/-3;Opis       : ;Id wątku   : 1"_cp));
}

TEST(ErrorMessage, SessionLinesOnlyFromAThreeElementCargo) {
  const std::string base = Cp("Błąd       : ????" "/????;Id wątku   : 1"_cp);
  // The third element is the session's message. The first goes ahead of it only when it is text,
  // and the middle one is not shown.
  struct Case {
    const char* name;
    Value cargo;
    std::string tail;
  } cases[] = {
      {"three, text first", List{"Stare cargo", 5, "Komunikat sesji"}, ";Stare cargo;Komunikat sesji"},
      {"three, nothing first", List{Value(), 5, "Komunikat sesji"}, ";Komunikat sesji"},
      {"three, list first", List{List{1}, 5, "Komunikat sesji"}, ";Komunikat sesji"},
      {"two", List{"a", "b"}, ""},
      {"four", List{"a", 5, "c", "d"}, ""},
      {"text", "Stare cargo", ""},
      {"nothing", Value(), ""},
  };
  for (const auto& c : cases) {
    auto e = Bare();
    e->cargo = c.cargo;
    EXPECT_EQ(ErrorMessage(e), base + c.tail) << c.name;
  }
}

TEST(ErrorMessage, LongSessionMessageIsWrappedAtFifty) {
  std::string message;
  while (message.size() < 120) message += "blad sesji bazy ";
  // The phrase has 16 characters, so eight copies make 128, cut here to 120.
  message.resize(120);
  auto e = Bare();
  e->cargo = List{Value(), 99, message};
  std::string text = ErrorMessage(e);
  const std::string base = Cp("Błąd       : ????" "/????;Id wątku   : 1;"_cp);
  ASSERT_EQ(text.substr(0, base.size()), base);
  std::string session = text.substr(base.size());
  EXPECT_EQ(session, errorhandling::LineSplit(message, 50));
  // Counted apart from LineSplit, so that a fault there shows: two lines of 50 hold only 100
  // characters, so 120 need at least three.
  std::size_t lines = 1, longest = 0, current = 0;
  for (char c : session) {
    if (c == ';') { ++lines; current = 0; } else { longest = std::max(longest, ++current); }
  }
  EXPECT_GE(lines, 3u);
  EXPECT_LE(longest, 50u);
}

}  // namespace
