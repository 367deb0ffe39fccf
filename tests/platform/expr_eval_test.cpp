// Evaluating expressions over a record: operators, functions, text
// comparison under setting 1 and the collation, and the failures.
#include <gtest/gtest.h>

#include <optional>

#include "expr_test_record.h"
#include "platform/collation/collation.h"
#include "platform/error/error.h"
#include "platform/expr/expression.h"
#include "platform/expr/number_text.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "support/testsupport.h"

namespace {

using namespace platform::literals;
using platform::Date;
using platform::Value;
using platform::expr::Expression;

// Builds the record the tests start from. The widths are part of the expected results: NAZWA is 10
// wide, so "Kowalski" reads back with two trailing blanks and len(nazwa) is 10, while KWOTA's 12
// and 2 shape what str(kwota) gives. PUSTA is left unset and stands for the empty date.
exprtest::TestRecord Sample() {
  exprtest::TestRecord r;
  r.Field("NAZWA", 'C', 10).Field("LPP", 'N', 10).Field("KWOTA", 'N', 12, 2).Field("DATA", 'D', 8);
  r.Field("PUSTA", 'D', 8).Field("FLAG", 'L', 1).Field("KOR", 'C', 1).Field("MIASTO", 'C', 6);
  r.Set("NAZWA", Value("Kowalski")).Set("LPP", Value(1923)).Set("KWOTA", Value(-15.5));
  r.Set("DATA", Value(Date::FromYmd(2023, 1, 4))).Set("FLAG", Value(true)).Set("KOR", Value("K"));
  r.Set("MIASTO", Value(std::string("łódź"_cp)));
  return r;
}

// The tests change settings, the collation and the error handler through free functions, so this
// state lives outside the fixture. The reset on both sides keeps one test's changes from the next;
// the test of the default handler relies on no Recorder still being in place.
class ExprEval : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::ResetPlatform(); }
  void TearDown() override { testsupport::ResetPlatform(); }

  // Compiles and evaluates in one go over the current bytes of rec. A text that does not compile
  // is recorded as a failure and gives an empty Value, so a table of cases runs on to its end. The
  // default record number 7 is what the recno() case expects.
  Value Eval(const std::string& text, std::uint32_t recno = 7) {
    auto e = Expression::Compile(text, rec.fields);
    if (!e) {
      ADD_FAILURE() << "does not compile: " << text;
      return {};
    }
    return e->Eval(rec.data(), recno);
  }
  // For expressions that must give a logical value. Any other kind fails the expectation and
  // counts as false; logical() is read only once the kind is known.
  bool Holds(const std::string& text) {
    Value v = Eval(text);
    EXPECT_TRUE(v.IsLogical()) << text;
    return v.IsLogical() && v.logical();
  }

  // Googletest builds a new fixture object for each test, so changing FLAG or the deleted byte in
  // one test does not reach another.
  exprtest::TestRecord rec = Sample();
};

struct Case {
  const char* text;
  Value expected;
};

// Expected texts include their padding. Text minus moves the left side's trailing blanks to the
// end: the 10 characters of nazwa minus "X" give "KowalskiX" and two blanks. Power binds before
// product and product before sum: 3 ^ 2 is 9, times 2 is 18, plus 1 is 19. In the max/min case min
// picks the empty date, 2000 days are added to it, and taking the empty date away leaves 2000.
TEST_F(ExprEval, OperatorsFunctionsAndFields) {
  // An empty date becomes eight blanks and not an empty text, so dtos keeps one width whatever the
  // date.
  const std::string blanks8(8, ' ');
  const Case cases[] = {
      // fields, any case, through FIELD->
      {"lpp", 1923}, {"LpP + 1", 1924}, {"field->LPP", 1923}, {"_FIELD->lpp", 1923}, {"nazwa", "Kowalski  "},
      {"kwota", -15.5}, {"data", Date::FromYmd(2023, 1, 4)}, {"pusta", Date{}}, {"flag", true},
      // arithmetic and precedence
      {"2 * (3 + 4) - 10 / 4", 11.5}, {"1 + 2 * 3 ^ 2", 19}, {"7 % 4", 3}, {"-lpp", -1923},
      {"data + 30", Date::FromYmd(2023, 2, 3)}, {"30 + data", Date::FromYmd(2023, 2, 3)},
      {"data - 4", Date::FromYmd(2022, 12, 31)}, {"data - ctod('01/01/2023')", 3}, {"ctod('1/4/23') == data", false},
      // text join and text minus
      {"trim(nazwa) + '!'", "Kowalski!"}, {"nazwa - \"X\"", "KowalskiX  "}, {"[a]+'b'+\"c\"", "abc"},
      // str
      {"str(lpp,10,0)", "      1923"}, {"str(lpp)", "      1923"}, {"str(kwota)", "      -15.50"},
      {"str(kwota, 8, 1)", "   -15.5"}, {"str(lpp, 3)", "***"}, {"str(1.5)", "         1.5"},
      {"str(lpp + 1)", "      1924"}, {"str(lpp, 1)", "*"},
      // dates
      {"dtos(data)", "20230104"}, {"dtos(pusta)", blanks8}, {"dtoc(data)", "01/04/23"},
      {"ctod('02/30/2023')", Date{}}, {"ctod('')", Date{}}, {"stod('20240229')", Date::FromYmd(2024, 2, 29)},
      {"year(data) * 10000 + month(data) * 100 + day(data)", 20230104}, {"year(pusta)", 0},
      // text functions
      {"upper(nazwa)", "KOWALSKI  "}, {"lower(nazwa)", "kowalski  "},
      {"upper(miasto)", std::string("ŁÓDŹ  "_cp)}, {"substr(nazwa, 2, 3)", "owa"},
      {"substr(nazwa, -3)", "i  "}, {"substr(nazwa, 0, 2)", "Ko"}, {"substr(nazwa, 11)", ""},
      {"left(nazwa, 3)", "Kow"}, {"right(trim(nazwa), 3)", "ski"}, {"ltrim('  a ')", "a "},
      {"alltrim('  a ')", "a"}, {"rtrim(nazwa)", "Kowalski"}, {"len(nazwa)", 10},
      {"space(3)", "   "}, {"replicate('ab', 3)", "ababab"}, {"replicate('ab', -1)", ""},
      {"padl('7', 3, '0')", "007"}, {"padr(nazwa, 4)", "Kowa"}, {"padl(lpp, 6)", "  1923"},
      {"at('ski', nazwa)", 6}, {"val('  12.5xyz')", 12.5},
      // logic, conditions, record state
      {"iif(lpp > 1000, 'big', 'small')", "big"}, {"if(.f., 1, 2)", 2},
      {".not. flag .or. lpp = 1923", true}, {"!flag", false}, {"flag .AND. kor == 'K'", true},
      {"'ski' $ nazwa", true}, {"'x' $ nazwa", false}, {"empty(pusta)", true},
      {"empty(nazwa)", false}, {"deleted()", false}, {"recno()", 7},
      {"max(lpp, 2000) + min(data, pusta) - pusta", 2000},
      // far-off day counts do not wrap round
      {"data + 99999999999 > data .and. data - 99999999999 < data", true},
  };
  for (const auto& c : cases) {
    Value v = Eval(c.text);
    // The kind is printed beside the value because the number 5 and the text "5" could look alike
    // in the message.
    EXPECT_TRUE(v == c.expected) << c.text << " gave " << platform::Var2Char(v) << " ("
                                 << v.ValType() << ")";
  }
}

TEST_F(ExprEval, DeletedFlagAndIifEvaluatesOnlyTheChosenBranch) {
  // Byte 0 of a record is its deleted flag, ahead of the first field, so it is written directly
  // and not through a field name.
  rec.bytes[0] = '*';
  EXPECT_TRUE(Holds("deleted()"));
  // The branch not taken would divide by zero: the handler must not be called.
  bool called = false;
  // The handler answers 0, which would let evaluation carry on and iif still pick 5. The result
  // alone could therefore not show that 1 / 0 was skipped; the flag does.
  platform::ErrorBlock([&](const platform::ErrorPtr&) {
    called = true;
    return Value(0);
  });
  // LPP is 1923, so the condition is false and the third argument is chosen. The handler is
  // already in place when Eval compiles, so the check on the flag covers compiling as well as
  // evaluating.
  EXPECT_TRUE(Eval("iif(lpp = 0, 1 / 0, 5)") == Value(5));
  EXPECT_FALSE(called);
}

TEST(ExprNumbers, HalvesRoundAwayFromZeroAsTheNumberIsWritten) {
  using platform::expr::RoundTo;
  using platform::expr::StrOf;
  // As a double, 1.005 lies slightly below 1.005, and rounding the binary value would give 1.00;
  // the expected 1.01 comes from rounding the decimal digits. A result that rounds to zero loses
  // its minus, as -0.001 does. 123.456 with 2 decimals needs six characters, so a width of 5 is
  // filled with asterisks.
  const struct {
    double n;
    int width, decimals;
    const char* text;
  } strs[] = {
      {2.5, 3, 0, "  3"},        {-2.5, 3, 0, " -3"},       {0.5, 1, 0, "1"},
      {1.005, 5, 2, " 1.01"},    {0.15, 4, 1, " 0.2"},      {141.9675, 8, 2, "  141.97"},
      {-0.001, 5, 2, " 0.00"},   {-0.005, 5, 2, "-0.01"},   {99.995, 6, 2, "100.00"},
      {123.456, 5, 2, "*****"},  {1234567890123456.0, 16, 0, "1234567890123456"},
      {1e20, 22, 0, " 100000000000000000000"}, {0.1 + 0.2, 5, 3, "0.300"},
  };
  for (const auto& c : strs) EXPECT_EQ(StrOf(c.n, c.width, c.decimals), c.text) << c.n;
  // Negative decimals round to the left of the point: at -2, 1234.5678 becomes 1200, and -1250,
  // exactly half way, goes away from zero to -1300.
  const struct {
    double n;
    int decimals;
    double rounded;
  } rounds[] = {{2.5, 0, 3}, {-2.5, 0, -3}, {1.005, 2, 1.01}, {0.15, 1, 0.2}, {1234.5678, -2, 1200},
                {-1250, -2, -1300}, {-0.0115, 2, -0.01}, {7, 2, 7}};
  // Exact equality on purpose: the result has to be the same double that the literal, such as
  // 1.01, is read as, and not one close to it.
  for (const auto& c : rounds) EXPECT_EQ(RoundTo(c.n, c.decimals), c.rounded) << c.n << " to " << c.decimals;
}

// In a text picture a literal character uses up a position unless @R is given: over 'abcd', '!X-X'
// puts the dash in place of the c and gives "Ab-d", while with @R the dash is inserted and c
// follows it. @E swaps the roles of comma and point, and @Z turns zero into blanks. A number too
// wide for its picture becomes asterisks, and an empty picture gives kwota its 12 characters with
// 2 decimals.
TEST_F(ExprEval, PicturesOfTransform) {
  const Case cases[] = {
      {"transform(1234.5, '9,999.99')", "1,234.50"},   {"transform(-1234.5, '99,999.99')", "-1,234.50"},
      {"transform(-12.5, '99,999.99')", "   -12.50"},  {"transform(1234, '@E 9,999')", "1.234"},
      {"transform(5, '@Z 999')", "  5"},               {"transform(0, '@Z 999')", "   "},
      {"transform(kwota, '9999.9')", " -15.5"},         {"transform(lpp, '99')", "**"},
      {"transform('abcd', '!X-X')", "Ab-d"},            {"transform('abcd', '@R !X-X')", "Ab-c"},
      {"transform(miasto, '@!')", std::string("ŁÓDŹ  "_cp)}, {"transform(flag, 'L')", "T"},
      {"transform(flag, 'Y')", "Y"},                    {"transform(data, '@D')", "01/04/23"},
      {"transform(kwota, '')", "      -15.50"},
  };
  for (const auto& c : cases) {
    Value v = Eval(c.text);
    EXPECT_TRUE(v == c.expected) << c.text << " gave '" << platform::Var2Char(v) << "'";
  }
}

// One text with the result expected under each state of the setting; equal columns mark
// comparisons the setting must not change.
struct Comparison {
  const char* text;
  bool exactOff;
  bool exactOn;
};

// With the setting off, "=" compares only as far as the right operand goes, so 'ABC' = 'AB' holds
// but 'AB' = 'ABC' does not, and an empty right side matches. As 'ABC' and 'AB' then count as
// equal, 'ABC' > 'AB' is false. With it on, length matters except for trailing blanks. "=="
// ignores the setting and counts blanks too.
TEST_F(ExprEval, TextComparisonFollowsSettingExact) {
  const Comparison cases[] = {
      {"'ABC' = 'AB'", true, false},   {"'AB' = 'ABC'", false, false},
      {"'AB  ' = 'AB'", true, true},   {"'abc' = ''", true, false},
      {"'AB' == 'AB  '", false, false}, {"'AB' == 'AB'", true, true},
      {"'ABC' != 'AB'", false, true},  {"'ABC' <> 'AB'", false, true},
      {"'ABC' # 'AB'", false, true},   {"'ABC' >= 'AB'", true, true},
      {"'ABC' > 'AB'", false, true},   {"'AB' < 'ABC'", true, true},
      {"nazwa = 'Kow'", true, false},  {"nazwa = 'Kowalski'", true, true},
  };
  for (const auto& c : cases) {
    platform::Set(platform::kSetExact, Value(false));
    EXPECT_EQ(Holds(c.text), c.exactOff) << c.text << " with exact off";
    platform::Set(platform::kSetExact, Value(true));
    EXPECT_EQ(Holds(c.text), c.exactOn) << c.text << " with exact on";
  }
}

TEST_F(ExprEval, TextOrderFollowsTheCurrentCollation) {
  const std::string lStroke(std::string("Ł"_cp));
  EXPECT_TRUE(Holds("'B' > 'A'"));
  EXPECT_TRUE(Holds("'" + lStroke + "' > 'M'"));  // byte order: 0x9D after 'M'
  // A table that puts Ł between L and M, and B before A.
  std::vector<int> order(256);
  // Starts from weights equal to the byte values, so only the letters changed below leave byte
  // order.
  for (int i = 0; i < 256; ++i) order[i] = i;
  std::swap(order['A'], order['B']);
  // The cast is needed because the letter's byte is above 127: where char is signed it would be a
  // negative index.
  order[static_cast<unsigned char>(lStroke[0])] = 'L';
  // L drops to 75 and Ł takes its old weight 76, which leaves Ł above L and below M at 77. L now
  // shares its weight with K, a pair the test does not compare.
  order['L'] = 'L' - 1;
  const platform::List weights(order.begin(), order.end());
  // Stops the test if the table is refused, as the comparisons below would then say nothing about
  // it. The table is stored under number 5 first and selected by that number afterwards.
  ASSERT_TRUE(platform::SetCollationTable(5, weights));
  platform::SetCollation(5);
  EXPECT_TRUE(Holds("'B' < 'A'"));
  // The first differing character decides: after the swap B weighs 65 and A 66, so 'BA' comes
  // first.
  EXPECT_TRUE(Holds("'BA' < 'AB'"));
  EXPECT_TRUE(Holds("'" + lStroke + "' < 'M'"));
  EXPECT_TRUE(Holds("'" + lStroke + "' > 'L'"));
  // "==" stays byte equality.
  EXPECT_FALSE(Holds("'" + lStroke + "' == 'L'"));
}

// Records the failures handed to the handler and answers with a set value.
struct Recorder {
  std::vector<platform::ErrorPtr> errors;
  // Read when the handler is called and not when it is installed, so a test can change it between
  // two evaluations.
  Value answer;
  // The handler keeps a pointer to this object, so the Recorder must stay alive and in place for
  // as long as expressions may fail under it.
  void Install() {
    platform::ErrorBlock([this](const platform::ErrorPtr& e) {
      errors.push_back(e);
      return answer;
    });
  }
};

// The texts in described are UTF-8 and need only occur somewhere in the message.
struct Failure {
  const char* text;
  int genCode;
  const char* described;  // part of the description
};

// Compile gives null for each of these even though the handler returns an answer: a substitute
// value cannot stand in for an expression that was not built. The message shows names in upper
// case, while the operation keeps the text as it was written.
TEST_F(ExprEval, ExpressionsThatCannotBeCompiledAreReportedWithTheirText) {
  const Failure cases[] = {
      {"lpp +", platform::kErrExpression, "błąd składni"},
      {"(lpp", platform::kErrExpression, "oczekiwano ')'"},
      {"lpp lpp", platform::kErrExpression, "nieoczekiwany element 'LPP'"},
      {"'abc", platform::kErrExpression, "niezamknięty"},
      {"lpp ; 1", platform::kErrExpression, "nieoczekiwany znak"},
      {"", platform::kErrExpression, "puste"},
      {"nieznane + 1", platform::kErrExpression, "nieznane pole NIEZNANE"},
      {"foo(lpp)", platform::kErrExpression, "nieznana funkcja FOO"},
      {"vz->lpp", platform::kErrExpression, "alias VZ"},
      {"str()", platform::kErrExpression, "zła liczba argumentów"},
      {"substr(nazwa)", platform::kErrExpression, "zła liczba argumentów"},
      {"lpp + nazwa", platform::kErrType, "typu numerycznego i typu znakowego"},
      {"upper(lpp)", platform::kErrType, "UPPER, argument 1"},
      {"lpp = 'a'", platform::kErrType, "błąd argumentu"},
      {"nazwa .and. flag", platform::kErrType, ".AND."},
      {"dtos(nazwa)", platform::kErrType, "DTOS"},
  };
  for (const auto& c : cases) {
    // A new Recorder for each case, so that its list holds the failures of this text alone.
    // Install replaces the handler bound to the previous one before anything is compiled.
    Recorder r;
    r.Install();
    EXPECT_EQ(Expression::Compile(c.text, rec.fields), nullptr) << c.text;
    ASSERT_EQ(r.errors.size(), 1u) << c.text;
    const auto& e = *r.errors[0];
    EXPECT_EQ(e.genCode.number(), c.genCode) << c.text;
    EXPECT_EQ(e.operation.text(), c.text);
    // The description is in code page 852 and the expected piece in UTF-8; without the conversion
    // no piece with a Polish letter would be found.
    const std::string described = platform::cp852::ToUtf8(e.description.text());
    EXPECT_NE(described.find(c.described), std::string::npos) << c.text << ": " << described;
  }
}

// The alias is matched in any case. LPP is read twice, 1923 + 1923 = 3846, yet FieldsRead names it
// once and in upper case.
TEST_F(ExprEval, AliasOfTheTableIsAccepted) {
  auto e = Expression::Compile("VP->lpp + vp->LPP", rec.fields, "vp");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->Eval(rec.data(), 1) == Value(3846));
  EXPECT_EQ(e->FieldsRead(), std::vector<std::string>{"LPP"});
}

TEST_F(ExprEval, DivisionByZeroTakesTheHandlersAnswer) {
  Recorder r;
  r.answer = 42;
  r.Install();
  auto e = Expression::Compile("lpp / (lpp - 1923) + 1", rec.fields);
  ASSERT_NE(e, nullptr);  // nothing raised while compiling
  EXPECT_TRUE(r.errors.empty());
  // The answer replaces the failed quotient, not the whole expression: 42 takes its place and the
  // + 1 still follows.
  EXPECT_TRUE(e->Eval(rec.data(), 1) == Value(43));
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0]->genCode.number(), platform::kErrZeroDiv);
  EXPECT_EQ(r.errors[0]->operation.text(), "lpp / (lpp - 1923) + 1");
  EXPECT_TRUE(r.errors[0]->canSubstitute.logical());

  // An answer that is no number counts as 0.
  r.answer = Value("x");
  // No new Install is needed, since the handler reads the changed answer from the same Recorder.
  // The remainder raises on a zero divisor as the quotient does.
  EXPECT_TRUE(Eval("7 % 0") == Value(0));
}

// The two branches of iif differ in kind, so whether the sum is valid depends on the record and
// compiling has to let it pass.
TEST_F(ExprEval, KindMismatchFoundOnlyWhileEvaluatingGoesToTheHandler) {
  Recorder r;
  r.answer = 5;
  r.Install();
  auto e = Expression::Compile("iif(flag, 1, 'a') + 1", rec.fields);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->Eval(rec.data(), 1) == Value(2));
  EXPECT_TRUE(r.errors.empty());
  // The compiled expression is used again over the changed record: FLAG now picks 'a', and 'a' + 1
  // fails. The answer 5 is the result of the addition itself, which is why 5 and not 6 is
  // expected.
  rec.Set("FLAG", Value(false));
  EXPECT_TRUE(e->Eval(rec.data(), 1) == Value(5));
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0]->genCode.number(), platform::kErrType);
  EXPECT_EQ(r.errors[0]->operation.text(), "iif(flag, 1, 'a') + 1");

  // A condition that is not logical.
  auto cond = Expression::Compile("iif(flag, .t., 0)", rec.fields);
  ASSERT_NE(cond, nullptr);
  r.answer = true;
  // FLAG is still false, so the expression gives the number 0. EvalCondition asks the handler and
  // takes its logical answer, and this second failure joins the one recorded above.
  EXPECT_TRUE(cond->EvalCondition(rec.data(), 1));
  EXPECT_EQ(r.errors.size(), 2u);
}

// A function's argument whose kind shows only while evaluating: the failure
// names the function and the argument; an answer of the kind wanted is used,
// any other answer is the call's result and the arguments after it are not
// evaluated (the second one here would divide by zero).
TEST_F(ExprEval, FunctionArgumentOfTheWrongKindGoesToTheHandler) {
  // Hides the Case declared at the top of the file and adds the answer the handler gives.
  struct Case {
    const char* text;
    Value answer;
    Value result;
  };
  const Case cases[] = {
      {"upper(iif(flag, 'ab', 1))", Value("xy"), Value("XY")},
      {"upper(iif(flag, 'ab', 1))", Value(7), Value(7)},
      {"substr(iif(flag, 'ab', 1), lpp / (lpp - 1923))", Value(false), Value(false)},
      {"str(lpp, iif(flag, 2, 'x'))", Value(6), Value("  1923")},
  };
  // Makes each iif below pick the branch of the wrong kind. In the last case the answer 6 then
  // serves as the width, so 1923 comes out with two leading blanks.
  rec.Set("FLAG", Value(false));
  for (const auto& c : cases) {
    Recorder r;
    r.answer = c.answer;
    r.Install();
    auto e = Expression::Compile(c.text, rec.fields);
    ASSERT_NE(e, nullptr) << c.text;
    EXPECT_TRUE(e->Eval(rec.data(), 1) == c.result) << c.text;
    // The count also proves the arguments after a rejected answer were skipped: in the substr case
    // the division by zero would have been a second failure.
    ASSERT_EQ(r.errors.size(), 1u) << c.text;
    EXPECT_EQ(r.errors[0]->genCode.number(), platform::kErrType) << c.text;
    // Searched without conversion, because the piece is plain ASCII and has the same bytes in code
    // page 852.
    EXPECT_NE(r.errors[0]->description.text().find("argument "), std::string::npos)
        << c.text << ": " << r.errors[0]->description.text();
  }
}

TEST_F(ExprEval, UnhandledFailureEndsTheProgramThroughTheDefaultHandler) {
  // The platform's default handler reports and quits (exit status 1).
  EXPECT_THROW(Expression::Compile("lpp +", rec.fields), platform::QuitException);
  EXPECT_EQ(platform::ErrorLevel(), 1);
}

TEST_F(ExprEval, KindMismatchesWhereEvaluationMayNotReachWaitForIt) {
  Recorder r;
  r.answer = false;
  r.Install();
  // Compiled: the mismatch sits where evaluation may never go.
  const char* const lazy[] = {".t. .or. nazwa + 1 = 0", "flag .and. lpp", "iif(flag, 1, nazwa + 1)",
                              "iif(.f., upper(lpp), 'x')"};
  // Compiling must neither fail nor call the handler here, although each text holds a mismatch
  // that could be seen from the field kinds alone.
  for (const char* text : lazy) EXPECT_NE(Expression::Compile(text, rec.fields), nullptr) << text;
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(Holds(".t. .or. nazwa + 1 = 0"));
  EXPECT_TRUE(Eval("iif(.f., upper(lpp), 'x')") == Value("x"));
  EXPECT_TRUE(r.errors.empty());
  // Reached, it fails then.
  Eval("flag .and. lpp");
  // FLAG is true in the sample record, so .and. has to look at its right operand, which is a
  // number.
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0]->genCode.number(), platform::kErrType);
  // Where evaluation always goes, it is found while compiling.
  EXPECT_EQ(Expression::Compile("nazwa + 1 = 0 .or. .t.", rec.fields), nullptr);
}

}  // namespace
