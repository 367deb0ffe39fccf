// Every case of the reference case list: each expression evaluated over the
// records of the reference table gives the kind and value another engine
// computed, and a runtime error where it raised one. Where that engine goes
// its own way, the answer we chose is listed by name below.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "expr_reference.h"
#include "platform/error/error.h"
#include "platform/expr/evaluator.h"
#include "platform/expr/expression.h"
#include "platform/expr/functions.h"
#include "platform/expr/number_text.h"
#include "platform/text/cp852.h"

namespace {

using platform::Value;
using platform::expr::Expression;

// One line of the list, still in its text form; line is kept for the failure messages.
struct Case {
  std::string text;  // code page 852
  std::string recno;  // "1".."8" or "*"
  char type = 0;
  std::string value;  // C: hex; N, D, L: as listed; E: genCode/subCode
  int line = 0;
};

// Splits each line at its tabs, so an empty field between two tabs keeps its place. The first four
// fields are used and further ones ignored. Only the expression is converted to code page 852; the
// other fields stay as listed.
std::vector<Case> ReadCases() {
  std::istringstream in(testsupport::ReadFile(testsupport::Fixture(std::string(exprref::kFolder) + "expr.cases.txt")));
  std::vector<Case> cases;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Counted before blank lines are skipped, so the number matches the line in the list.
    ++n;
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::size_t start = 0;
    while (true) {
      std::size_t tab = line.find('\t', start);
      f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (f.size() < 4) {
      ADD_FAILURE() << "line " << n << " has " << f.size() << " fields";
      continue;
    }
    cases.push_back(Case{platform::cp852::FromUtf8(f[0]), f[1], f[2].at(0), f[3], n});
  }
  return cases;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[3];
  // Read as unsigned: a negative char would be widened to something like FFFFFF9D, and the
  // three-byte buffer would keep only "FF" of it.
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}

// The outcome of one evaluation in the form of the case list.
struct Outcome {
  char type = 0;
  std::string value;
  int genCode = 0, subCode = 0;  // E
};

// A number is written with the width and decimals that came with the item and then trimmed, so the
// number of decimals is compared as well: 10 / 2 gives "5.00", which differs from "5". An empty
// date is written as eight blanks.
Outcome Describe(const platform::expr::Item& item) {
  const Value& v = item.value;
  switch (v.ValType()) {
    case 'C': return {'C', Hex(v.text())};
    case 'N': return {'N', platform::AllTrim(platform::expr::StrOf(v.number(), item.width, item.decimals))};
    case 'D': return {'D', v.date().Empty() ? std::string(8, ' ') : platform::expr::DtosOf(v.date())};
    case 'L': return {'L', v.logical() ? "T" : "F"};
    default: return {v.ValType(), platform::Var2Char(v)};
  }
}

// Beyond 15 significant digits a double's digits are the engine's own: there
// the number and its decimals must agree.
bool SameBeyondPrecision(const std::string& got, const std::string& want) {
  auto decimals = [](const std::string& s) {
    auto dot = s.find('.');
    return dot == std::string::npos ? 0 : s.size() - dot - 1;
  };
  // Gathers the digits of the expected text without sign, point and leading zeros, so 0.0012
  // counts as two digits.
  std::string digits;
  for (char c : want)
    if (c >= '0' && c <= '9') digits += c;
  digits.erase(0, digits.find_first_not_of('0'));
  // Up to 15 digits the texts have to match exactly, and a different number of decimals is not
  // excused at any length. Beyond that, the two numbers may differ by one part in 10^15.
  if (digits.size() <= 15 || decimals(got) != decimals(want)) return false;
  double a = std::strtod(got.c_str(), nullptr), b = std::strtod(want.c_str(), nullptr);
  return std::fabs(a - b) <= std::fabs(b) * 1e-15;
}

// Where the reference engine goes its own way, what we answer instead.
struct OurAnswer {
  // A row applies when both the text and the reference's kind match, so a changed list cannot be
  // covered up by an old row.
  const char* text;     // UTF-8
  char referenceType;   // the reference outcome replaced
  char type;
  const char* value;    // as the case list writes it; E: the reference's genCode
  const char* why;
};

// For 'E' rows the value is a code of the reference and is translated by SameKindOfFailure. Blanks
// in the values only group the hex digits and are removed before comparing.
const OurAnswer kOurAnswers[] = {
    {"data + data", 'D', 'E', "1", "a date added to a date is an argument error"},
    {"flaga .and. lpp", 'N', 'E', "1", "the right operand of .AND. must be logical when it is evaluated"},
    {"10 / 2", 'N', 'N', "5.00", "a quotient carries setting 3's decimals, constant or not"},
    {"-7 % 3", 'N', 'N', "-1.00", "a remainder carries setting 3's decimals, constant or not"},
    {"upper(\"äöüé\")", 'C', 'C', "8E99 9A90", "UPPER maps every letter of code page 852"},
    {"islower(\"ü\")", 'L', 'L', "T", "ü is a small letter of code page 852"},
    {"E->nazwa", 'C', 'E', "15", "our work areas are named by alias only, not by letter"},
};

// Our failure codes for the reference's genCodes.
bool SameKindOfFailure(int referenceGen, int gen, int sub) {
  using namespace platform::expr;
  // Code 1 covers two of our codes, a wrong type and a wrong argument. Codes 12, 14 and 15 all
  // arrive as kErrExpression and are told apart by the sub code. A code not listed here matches
  // nothing, so a new one in the list fails until it is added.
  switch (referenceGen) {
    case 1: return gen == platform::kErrType || gen == platform::kErrArgument;
    case 5: return gen == platform::kErrZeroDiv;
    case 12: return gen == platform::kErrExpression && sub == kSubUnknownFunction;
    case 14: return gen == platform::kErrExpression && sub == kSubUnknownField;
    case 15: return gen == platform::kErrExpression && sub == kSubUnknownAlias;
    default: return false;
  }
}

class ExprReferenceCases : public testsupport::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    exprref::ReferenceSettings();
    records = exprref::ReadRecords(testsupport::Fixture(std::string(exprref::kFolder) + "expr.dbf"));
    ASSERT_NE(records.table, nullptr);
    // The test expands "*" to records 1 to 8, so the table must have exactly these.
    ASSERT_EQ(records.bytes.size(), 8u);
    // Records each failure and answers with an empty value, so a failing case does not end the run
    // through the default handler.
    platform::ErrorBlock([this](const platform::ErrorPtr& e) {
      failures.push_back(e);
      return Value();
    });
  }

  // Failures from compiling and from evaluating are treated alike: if there was one, the outcome
  // is 'E', whatever value came back. The first failure counts, since later ones may only follow
  // from the empty answer given to it.
  Outcome Run(const std::string& text, std::uint32_t recno) {
    failures.clear();
    Outcome o;
    auto e = Expression::Compile(text, records.table->Fields(), exprref::kAlias);
    platform::expr::Item item;
    // EvalItem is used and not Eval because Describe needs the width and decimals beside the
    // value.
    if (e) item = e->EvalItem(records.bytes[recno].data(), recno);
    if (!failures.empty()) {
      o.type = 'E';
      o.genCode = static_cast<int>(failures[0]->genCode.number());
      o.subCode = static_cast<int>(failures[0]->subCode.number());
      o.value = failures[0]->description.text();
      return o;
    }
    return Describe(item);
  }

  exprref::Records records;
  std::vector<platform::ErrorPtr> failures;
};

TEST_F(ExprReferenceCases, EveryCaseGivesTheListedKindAndValue) {
  const auto cases = ReadCases();
  // Guards against a list that was not found or was cut short, with which the loop below would
  // pass without testing much.
  ASSERT_GT(cases.size(), 1000u);
  std::vector<bool> used(std::size(kOurAnswers), false);
  for (const Case& c : cases) {
    std::vector<std::uint32_t> recnos;
    if (c.recno == "*") for (std::uint32_t r = 1; r <= 8; ++r) recnos.push_back(r);
    else recnos.push_back(static_cast<std::uint32_t>(std::stoul(c.recno)));

    // The expected outcome: the reference's, or ours where we differ.
    char type = c.type;
    std::string value = c.value;
    for (std::size_t i = 0; i < std::size(kOurAnswers); ++i) {
      const OurAnswer& a = kOurAnswers[i];
      if (platform::cp852::FromUtf8(a.text) != c.text || a.referenceType != c.type) continue;
      used[i] = true;
      type = a.type;
      value = a.value;
      // Only values from our own table reach this line, so the blanks in the list's own values,
      // such as an empty date, are kept.
      value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
    }
    for (std::uint32_t recno : recnos) {
      const Outcome got = Run(c.text, recno);
      const std::string where = "line " + std::to_string(c.line) + ": " + platform::cp852::ToUtf8(c.text) +
                                " on record " + std::to_string(recno);
      if (type == 'E') {
        EXPECT_EQ(got.type, 'E') << where << " gave " << got.type << " " << got.value;
        // The list writes failures as genCode/subCode; stoi stops at the slash, so "1/1020" gives
        // 1.
        const int referenceGen = std::stoi(value);
        // Passes when no failure came at all, as the line above has already reported that.
        EXPECT_TRUE(got.type != 'E' || SameKindOfFailure(referenceGen, got.genCode, got.subCode))
            << where << ": " << got.genCode << "/" << got.subCode << " " << got.value;
        continue;
      }
      EXPECT_EQ(got.type, type) << where << " gave " << got.value;
      if (got.type != type) continue;
      // Only numbers get this allowance, and only after the plain comparison has failed.
      if (type == 'N' && got.value != value && SameBeyondPrecision(got.value, value)) continue;
      EXPECT_EQ(got.value, value) << where;
    }
  }
  // A row that matched no case is reported, so the table cannot keep answers the list no longer
  // asks for.
  for (std::size_t i = 0; i < std::size(kOurAnswers); ++i)
    EXPECT_TRUE(used[i]) << "no case for our answer to " << kOurAnswers[i].text << " (" << kOurAnswers[i].why << ")";
}

}  // namespace
