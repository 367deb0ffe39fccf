// The short cuts of the hot paths give exactly what the general way gives:
// Val of a stored number against the C library's conversion, the fast
// evaluation of text keys against the evaluator, and field and alias names
// found whatever their case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "expr_reference.h"
#include "expr_test_record.h"
#include "platform/error/error.h"
#include "platform/expr/expression.h"
#include "platform/index/keylist.h"
#include "platform/text/cp852.h"
#include "platform/value/value.h"
#include "support/testsupport.h"

namespace {

using platform::Value;
using namespace platform::literals;

// What Val must give: strtod of the number at the start after the blanks.
double Reference(const std::string& s) {
  // The scan takes blanks, one sign, digits and at most one point with more digits, and stops at
  // the first character that does not fit: "  12 34" is read as "12".
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  std::size_t start = i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  // Set by a digit on either side of the point, so ".5" and "5." count as numbers while "-" and
  // "abc" do not.
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  }
  // strtod sees the scanned part alone, as it would otherwise take an exponent too: "1e5" is cut
  // to "1" and gives 1, not 100000. Without a digit the result is plain 0, even after a minus
  // sign.
  return digits ? std::strtod(s.substr(start, i - start).c_str(), nullptr) : 0;
}

// Comparing with == would let 0.0 pass for -0.0; the bytes tell them apart.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FastPaths, ValGivesTheLibrarysConversionBitForBit) {
  // Besides signs, blanks and stray text, the list has numbers on both sides of what a double
  // holds exactly: 999999999999999 is exact, 9999999999999999 lies above 2^53 and has to be
  // rounded.
  const char* const texts[] = {"0",       "-0",          "+0",          "  -0.00",       "1923",
                               "   1923", "0000001923",  "-15.50",      "0.1",           "0.3",
                               "1.005",   "123456789.99", "999999999999999", "9999999999999999",
                               "0.000000000000001", "1.0000000000000001", "12345678901234567890",
                               "  12 34", ".5",      "-.5",         "5.",          "abc",           "-",
                               "1e5",     "\t7",      "00000000000000000001.5", "0.0000000000000001",
                               "1234567890123456.5", "-000123456789012345678.25", "123456789012345.6"};
  for (const char* t : texts) EXPECT_TRUE(SameBits(platform::Val(t), Reference(t))) << t;

  // Numbers as fields store them: up to 20 characters, any decimals.
  std::mt19937_64 rng(7);
  // The generator's seed is fixed, so a failing text comes up again on the next run.
  for (int i = 0; i < 200000; ++i) {
    std::string s;
    if (rng() % 4 == 0) s += ' ';
    if (rng() % 3 == 0) s += '-';
    // Up to 16 digits before the point and 7 after it. When both counts are 0 the text is empty, a
    // blank, a minus sign or both, and the reference gives 0.
    const int whole = static_cast<int>(rng() % 17), decimals = static_cast<int>(rng() % 8);
    for (int d = 0; d < whole; ++d) s += static_cast<char>('0' + rng() % 10);
    if (decimals > 0) {
      s += '.';
      for (int d = 0; d < decimals; ++d) s += static_cast<char>('0' + rng() % 10);
    }
    ASSERT_TRUE(SameBits(platform::Val(s), Reference(s))) << "'" << s << "'";
  }
}

// Compares Eval with EvalFast on one hand-made record, whose fields are overwritten before each
// comparison.
TEST(FastPaths, TextKeysEvaluateAsTheEvaluatorDoes) {
  testsupport::ResetPlatform();
  exprtest::TestRecord rec;
  rec.Field("LPP", 'N', 10).Field("KOR_FISK", 'C', 1).Field("DATA", 'D', 8).Field("MC", 'C', 2);
  rec.Field("NAZWA", 'C', 12).Field("KWOTA", 'N', 12, 2);
  const char* const keys[] = {"str(lpp,10,0)+kor_fisk", "mc+dtos(data)+str(lpp,10,0)", "upper(nazwa)",
                              "substr(nazwa, 3, 4)+str(kwota, 9, 1)", "lpp", "data", "nazwa"};
  // Raw stores these from the left, filled with blanks or cut to the field: "12345678901" becomes
  // "1234567890" in LPP but fits whole in KWOTA. The asterisks, the blank field and the leading
  // zeros are there because a key must also come out right for fields that hold no neatly written
  // number.
  const char* const numbers[] = {"1923", "  -0", "**********", "", "0000000012", "-999999999", "12345678901"};
  const char* const dates[] = {"20230104", "", "20230231", "abc"};
  for (const char* key : keys) {
    auto e = platform::expr::Expression::Compile(key, rec.fields);
    ASSERT_NE(e, nullptr) << key;
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
      // KWOTA runs three places ahead of LPP in the same list, so one record combines two
      // different forms: with i = 5, LPP holds "-999999999" and KWOTA "  -0".
      rec.Raw("LPP", numbers[i]).Raw("KWOTA", numbers[(i + 3) % std::size(numbers)]);
      rec.Raw("DATA", dates[i % std::size(dates)]).Raw("MC", i % 2 ? "07" : "");
      rec.Raw("NAZWA", i % 3 ? std::string("łódź Kraków"_cp) : std::string());
      rec.Raw("KOR_FISK", i % 2 ? "K" : "");
      Value slow = e->Eval(rec.data(), 1), fast = e->EvalFast(rec.data(), 1);
      EXPECT_EQ(fast.ValType(), slow.ValType()) << key;
      EXPECT_TRUE(fast == slow) << key << " over LPP '" << numbers[i] << "': '" << platform::Var2Char(fast)
                                << "' against '" << platform::Var2Char(slow) << "'";
      // The strings themselves are compared as well, length and bytes, whatever rules the == of
      // Value follows for text.
      if (slow.IsText()) {
        EXPECT_EQ(fast.text(), slow.text()) << key;
      }
    }
  }
  testsupport::ResetPlatform();
}

// Every expression of the reference case list, the reference index's keys
// and joins of the usual shapes with the newer functions, over the reference
// records and over copies whose fields hold the stored forms other engines
// leave: the fast way gives what the evaluator gives, or is not taken.
TEST(FastPaths, KeysOfTheWholeLanguageAreThoseTheEvaluatorGives) {
  testsupport::ResetPlatform();
  exprref::ReferenceSettings();
  auto ref = exprref::ReadRecords(testsupport::Fixture(std::string(exprref::kFolder) + "expr.dbf"));
  ASSERT_NE(ref.table, nullptr);
  const auto& fields = ref.table->Fields();
  // The name must be given in capitals, since only the table's side is converted.
  auto field = [&](const char* name) -> const platform::dbf::FieldDef& {
    for (const auto& f : fields)
      if (platform::Upper(f.name) == name) return f;
    throw std::runtime_error(name);
  };
  // The records, then each again with one field in another stored form.
  std::vector<std::string> records;
  for (const auto& [recno, bytes] : ref.bytes) records.push_back(bytes);
  const struct {
    const char* field;
    const char* stored;
  } forms[] = {{"LPP", "0000000022"}, {"LPP", "        -0"}, {"LPP", ""},        {"KWOTA", "       1.005"},
               {"KWOTA", "      -0.00"}, {"KWOTA", "         2.5"}, {"DATA", ""},  {"DATA", "20240229"},
               {"KOD", ""},             {"NAZWA", "  ąę"},        {"Z", "\x10"}};
  for (const auto& form : forms) {
    for (const auto& [recno, bytes] : ref.bytes) {
      std::string rec = bytes;
      const auto& f = field(form.field);
      std::string stored = (std::string(form.stored) + std::string(static_cast<std::size_t>(f.len), ' '))
                               .substr(0, static_cast<std::size_t>(f.len));
      // Numbers are set to the right instead. For a field of 10, "-0" after 10 blanks makes 12
      // characters, and dropping the first 2 leaves 8 blanks and "-0".
      if (form.field == std::string("LPP") || form.field == std::string("KWOTA"))
        stored = (std::string(static_cast<std::size_t>(f.len), ' ') + platform::AllTrim(form.stored))
                     .substr(platform::AllTrim(form.stored).size());
      // The new text is exactly as long as the field, so the fields behind it keep their offsets.
      rec.replace(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.len), stored);
      records.push_back(rec);
    }
  }
  std::vector<std::string> texts = exprref::CaseExpressions();
  for (const char* t : {"descend(dtos(data))", "strzero(lpp,10)", "padl(alltrim(kod),8,'0')",
                        "str(year(data),4)+upper(left(nazwa,5))", "str(kwota, 12, 3)+strzero(lpp, 10)+kod",
                        "upper(nazwa)+descend(dtos(data))", "left(nazwa, 5)+transform(kwota, '999.99')+z",
                        "substr(nazwa, 3, 4)+str(lpp, 5)+dtos(data)"})
    texts.emplace_back(t);

  std::size_t failures = 0;
  // The count is set to 0 before each compilation and each evaluation, so a value above 0 means
  // that this step failed. The block refers to a local variable and must not be called once the
  // test has returned.
  platform::ErrorBlock([&](const platform::ErrorPtr&) {
    ++failures;
    return Value();
  });
  int fast = 0;
  for (const std::string& text : texts) {
    failures = 0;
    auto e = platform::expr::Expression::Compile(text, fields, exprref::kAlias);
    if (!e || failures) continue;
    fast += e->HasFastKey();
    for (std::size_t r = 0; r < records.size(); ++r) {
      const char* rec = records[r].data();
      // Each group of copies repeats the table's order, so this is the record's own number as long
      // as the table has eight records numbered from 1: copy 10 is record 3.
      const std::uint32_t recno = static_cast<std::uint32_t>(r % 8 + 1);
      failures = 0;
      Value slow = e->Eval(rec, recno);
      if (failures) continue;  // evaluating fails: no key to compare
      // Called even where HasFastKey is false, so EvalFast has to give the evaluator's value there
      // too.
      Value quick = e->EvalFast(rec, recno);
      ASSERT_EQ(quick.ValType(), slow.ValType()) << platform::cp852::ToUtf8(text);
      EXPECT_TRUE(quick == slow) << platform::cp852::ToUtf8(text) << " on record copy " << r;
      // Filled with a byte other than a blank or zero, so that a position BuildKey leaves
      // unwritten shows up in the comparison.
      std::string key(static_cast<std::size_t>(e->KeyLen()), '\x01');
      e->BuildKey(rec, recno, reinterpret_cast<std::uint8_t*>(key.data()));
      std::string expected(8, '\0');
      // The expected key is built from the evaluator's value: numbers and julian day numbers in
      // the same 8-byte form, logicals as one letter, text filled with blanks or cut to the key
      // length. Comparing whole strings checks KeyLen as well.
      if (e->KeyType() == 'N') platform::index::EncodeNumberKey(slow.number(), reinterpret_cast<std::uint8_t*>(expected.data()));
      else if (e->KeyType() == 'D') platform::index::EncodeNumberKey(slow.date().julian, reinterpret_cast<std::uint8_t*>(expected.data()));
      else if (e->KeyType() == 'L') expected = slow.logical() ? "T" : "F";
      else expected = (slow.text() + std::string(key.size(), ' ')).substr(0, key.size());
      EXPECT_EQ(key, expected) << platform::cp852::ToUtf8(text) << " on record copy " << r;
    }
  }
  // Without this the test would still pass if no expression had a fast key at all.
  EXPECT_GE(fast, 20);  // the usual shapes among them did take the fast way
  testsupport::ResetPlatform();
}

TEST(FastPaths, NamesMatchWhateverTheirCase) {
  EXPECT_TRUE(platform::SameUpper("lpp_ks", "LPP_KS"));
  // Letters beyond ASCII must match too, here as their CP852 bytes.
  EXPECT_TRUE(platform::SameUpper("łódź"_cp, "ŁÓDŹ"_cp));
  // A name that is merely the beginning of the other is no match.
  EXPECT_FALSE(platform::SameUpper("lpp", "lpp_ks"));
  EXPECT_FALSE(platform::SameUpper("lpk", "LPP"));
  EXPECT_TRUE(platform::SameUpper("", ""));
  EXPECT_EQ(platform::UpperChar('z'), 'Z');
  EXPECT_EQ(platform::UpperChar('1'), '1');
}

}  // namespace
