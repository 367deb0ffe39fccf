// Index keys from expressions: kind and length, the bytes of the usual key
// shapes (the fast way must write what the evaluator gives), and the keys of
// the reference indexes written by another engine.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

#include "expr_test_record.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "platform/expr/expression.h"
#include "platform/index/keylist.h"
#include "platform/value/value.h"
#include "support/testsupport.h"

namespace {

using platform::Date;
using platform::Value;
using platform::expr::Expression;

// The fields of the sales register.
exprtest::TestRecord Register() {
  // The widths fix the key lengths tested below: MC 2, DATA 8 and LPP 10 give the 20 bytes of
  // mc+dtos(data)+str(lpp,10,0), and KOR_FISK adds 1 to make the 11 of the other register key.
  exprtest::TestRecord r;
  r.Field("LPP", 'N', 10).Field("KOR_FISK", 'C', 1).Field("Z", 'C', 1).Field("LPP_KS", 'N', 10);
  r.Field("DATA", 'D', 8).Field("MC", 'C', 2).Field("NAZWA", 'C', 30).Field("KWOTA", 'N', 12, 2);
  r.Field("FLAG", 'L', 1).Field("ILE", 'I', 4);
  return r;
}

// BuildKey writes into a buffer of KeyLen() bytes that the caller provides. The buffer is filled
// with 0x01 and not with blanks, so that a padding byte left unwritten shows up in the comparison.
std::string KeyOf(const Expression& e, const exprtest::TestRecord& r, std::uint32_t recno = 1) {
  std::string key(static_cast<std::size_t>(e.KeyLen()), '\x01');
  e.BuildKey(r.data(), recno, reinterpret_cast<std::uint8_t*>(key.data()));
  return key;
}

// The expected bytes of a numeric key, taken from the index's own encoder. Date keys use it too,
// with the day number as the value.
std::string NumberKey(double d) {
  std::string key(8, '\0');
  platform::index::EncodeNumberKey(d, reinterpret_cast<std::uint8_t*>(key.data()));
  return key;
}

class ExprKey : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::ResetPlatform(); }
  void TearDown() override { testsupport::ResetPlatform(); }
  // Records a failure and returns null when the text does not compile; the loops over many keys
  // assert on the result before they use it.
  std::unique_ptr<Expression> Compile(const std::string& text) {
    auto e = Expression::Compile(text, rec.fields);
    EXPECT_NE(e, nullptr) << text;
    return e;
  }
  exprtest::TestRecord rec = Register();
};

struct Shape {
  const char* text;
  char type;
  int len;
  int width;
  int dec;
  bool fast;
};

// A numeric key takes 8 bytes whatever its text width, so lpp has length 8 but width 10. Character
// lengths add up from the parts: substr 5, left 1, right 2 and 'x' 1 make 9. trim(nazwa) + mc
// comes to 2 because the length is measured on a blank record, where the trimmed name is empty.
TEST_F(ExprKey, KindLengthAndNumericTextForm) {
  const Shape shapes[] = {
      {"lpp", 'N', 8, 10, 0, true},
      {"lpp_ks", 'N', 8, 10, 0, true},
      {"kwota", 'N', 8, 12, 2, true},
      {"lpp + 1", 'N', 8, 10, 0, false},
      {"kwota * 2", 'N', 8, 13, 2, false},
      {"lpp / 4", 'N', 8, 13, 2, false},
      {"ile", 'N', 8, 10, 0, true},
      {"mc+dtos(data)+str(lpp,10,0)", 'C', 20, 20, 0, true},
      {"str(lpp,10,0)+kor_fisk", 'C', 11, 11, 0, true},
      {"UPPER(NAZWA)", 'C', 30, 30, 0, true},
      {"DTOS(DATA)+STR(LPP,10,0)", 'C', 18, 18, 0, true},
      {"substr(nazwa, 3, 5) + left(mc, 1) + right(nazwa, 2) + 'x'", 'C', 9, 9, 0, true},
      {"str(kwota) + str(lpp)", 'C', 22, 22, 0, true},
      {"trim(nazwa) + mc", 'C', 2, 2, 0, false},
      {"data", 'D', 8, 8, 0, true},
      {"flag", 'L', 1, 1, 0, true},
      {"iif(flag, 'ab', 'cd')", 'C', 2, 2, 0, false},
  };
  for (const auto& s : shapes) {
    auto e = Compile(s.text);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->KeyType(), s.type) << s.text;
    EXPECT_EQ(e->KeyLen(), s.len) << s.text;
    EXPECT_EQ(e->HasFastKey(), s.fast) << s.text;
    // Width and decimals are compared for numbers and dates only; in the other rows those two
    // columns are not checked.
    if (s.type == 'N' || s.type == 'D') {
      EXPECT_EQ(e->NumWidth(), s.width) << s.text;
      EXPECT_EQ(e->NumDec(), s.dec) << s.text;
    }
  }
  auto e = Compile("mc+dtos(data)+str(lpp,10,0)");
  // Fields are listed in upper case and in the order in which the expression first reads them.
  EXPECT_EQ(e->FieldsRead(), (std::vector<std::string>{"MC", "DATA", "LPP"}));
  EXPECT_FALSE(e->ReadsDeletedFlag());
  // The call is recognised in mixed case and with a blank before the parenthesis.
  EXPECT_TRUE(Compile("iif(Deleted (), 'D', mc)")->ReadsDeletedFlag());
}

TEST_F(ExprKey, RegisterKeyBytes) {
  rec.Set("LPP", Value(1923)).Set("MC", Value("01")).Set("KOR_FISK", Value("K"));
  rec.Set("DATA", Value(Date::FromYmd(2023, 1, 4))).Set("NAZWA", Value("Kowalski"));
  // Three parts of fixed width without separators: "01", then "20230104", then 1923 set to the
  // right in ten characters.
  EXPECT_EQ(KeyOf(*Compile("mc+dtos(data)+str(lpp,10,0)"), rec), "0120230104      1923");
  EXPECT_EQ(KeyOf(*Compile("str(lpp,10,0)+kor_fisk"), rec), "      1923K");
  EXPECT_EQ(KeyOf(*Compile("UPPER(NAZWA)"), rec), "KOWALSKI" + std::string(22, ' '));
  EXPECT_EQ(KeyOf(*Compile("lpp"), rec), NumberKey(1923));
  EXPECT_EQ(KeyOf(*Compile("data"), rec), NumberKey(Date::FromYmd(2023, 1, 4).julian));
  // Blank date and blank number, as another engine leaves them.
  rec.Raw("DATA", "").Raw("LPP", "").Raw("MC", "");
  // Two blanks for MC, eight for the date and nine in front of the zero make 19. A blank number
  // therefore enters the key as 0, while a blank date stays blank.
  EXPECT_EQ(KeyOf(*Compile("mc+dtos(data)+str(lpp,10,0)"), rec), std::string(19, ' ') + "0");
  EXPECT_EQ(KeyOf(*Compile("data"), rec), NumberKey(0));
  EXPECT_EQ(KeyOf(*Compile("lpp"), rec), NumberKey(0));
  // Numeric keys order as their numbers under a byte comparison.
  EXPECT_LT(NumberKey(-5), NumberKey(-0.5));
  // std::string compares its characters as unsigned bytes, which is the order the encoded keys
  // have to follow, also across the change of sign.
  EXPECT_LT(NumberKey(-0.5), NumberKey(0));
  EXPECT_LT(NumberKey(0), NumberKey(3));
  EXPECT_LT(NumberKey(3), NumberKey(1e9));
  // Character keys are padded or cut to the key length found on a blank record.
  auto cut = Compile("iif(flag, nazwa, 'ab')");
  // On a blank record FLAG is false, so the length comes from 'ab'. The longer name chosen once
  // FLAG is true is then cut to "Ko".
  ASSERT_EQ(cut->KeyLen(), 2);
  rec.Set("FLAG", Value(true));
  EXPECT_EQ(KeyOf(*cut, rec), "Ko");
  auto padded = Compile("trim(nazwa)+'xyz'");
  ASSERT_EQ(padded->KeyLen(), 3);
  rec.Set("NAZWA", Value(""));
  EXPECT_EQ(KeyOf(*padded, rec), "xyz");
}

// The fast way to a key gives the same bytes as evaluating the expression,
// whatever the stored text of the fields.
TEST_F(ExprKey, FastKeysMatchTheEvaluator) {
  // Stored texts a tidy writer would not produce: leading zeros, a lone sign or point, blanks
  // between digits, asterisks, an exponent, a tab, and more digits than the field is wide. Both
  // ways to a key have to read each of them alike.
  const char* const numbers[] = {"1923",       "0000001923", "  -0",     "-0",        "-",
                                 "  12 34",    "**********", "",         "1e5",       " +5",
                                 "9999999999", "-999999999", " 1.5",     "-0.05",     ".",
                                 "  -12.345",  "\t7",        "12345678901234567890"};
  const char* const amounts[] = {"-15.50", "0.00", "-0.00", "123456789.99", "1.005", "", "abc"};
  const char* const dates[] = {"20230104", "20240229", "20230231", "00000000", "2023 1 4",
                               "",         "99991231", "20231300", "18991231"};
  const char* const texts[] = {"Kowalski", "", "ab\xA5\x86\x88", "łódź"};
  // Includes ranges that leave the 30 characters of NAZWA: substr from 40 starts behind its end,
  // and right with 31 asks for more than it holds.
  const char* const keys[] = {
      "str(lpp,10,0)", "str(lpp)",        "str(lpp, 3)",      "str(lpp, 12, 2)",
      "str(kwota)",    "str(kwota, 8, 0)", "str(kwota, 14, 4)", "str(kwota, 6, 1)",
      "str(lpp, 1)",   "dtos(data)",      "upper(nazwa)",     "substr(nazwa, 2, 3)",
      "substr(nazwa, -2)", "substr(nazwa, 40)", "left(nazwa, 4)", "right(nazwa, 31)",
      "mc+dtos(data)+str(lpp,10,0)+'|'",  "lpp",              "kwota",
      "data",
  };
  for (const char* key : keys) {
    auto e = Compile(key);
    ASSERT_NE(e, nullptr);
    // Without this check an expression that lost its fast way could still pass, and the comparison
    // would prove nothing about it.
    ASSERT_TRUE(e->HasFastKey()) << key;
    // The 18 number texts set the rounds, and the shorter lists are repeated by the remainder of
    // i. Round 10, for example, pairs the eleventh number with the fourth amount, the second date
    // and the third name.
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
      rec.Raw("LPP", numbers[i]);
      rec.Raw("KWOTA", amounts[i % std::size(amounts)]);
      rec.Raw("DATA", dates[i % std::size(dates)]);
      rec.Raw("NAZWA", texts[i % std::size(texts)]);
      rec.Raw("MC", i % 2 ? "01" : "");
      // The evaluator's value is turned into key bytes by hand: numbers and dates through the
      // number encoder, text by adding KeyLen() blanks and cutting at KeyLen(), which handles
      // values that are too short and too long in one step.
      Value v = e->Eval(rec.data(), 1);
      std::string expected;
      if (e->KeyType() == 'N') expected = NumberKey(v.number());
      else if (e->KeyType() == 'D') expected = NumberKey(v.date().julian);
      else expected = (v.text() + std::string(static_cast<std::size_t>(e->KeyLen()), ' ')).substr(0, static_cast<std::size_t>(e->KeyLen()));
      EXPECT_EQ(KeyOf(*e, rec), expected)
          << key << " over LPP '" << numbers[i] << "', KWOTA '" << amounts[i % std::size(amounts)]
          << "', DATA '" << dates[i % std::size(dates)] << "'";
    }
  }
}

TEST_F(ExprKey, StoredDigitsAreNormalisedThroughTheNumber) {
  auto e = Compile("str(lpp,10,0)+str(kwota,12,2)");
  rec.Raw("LPP", "0000001923").Raw("KWOTA", "  -0015.5");
  // The stored characters are not copied into the key. "0000001923" is read as 1923 and written
  // anew in ten characters, and "-0015.5" becomes -15.50 in twelve.
  EXPECT_EQ(KeyOf(*e, rec), "      1923      -15.50");
  // A stored half rounds away from zero, as written in decimal.
  rec.Raw("LPP", "-0").Raw("KWOTA", "1.005");
  // Minus zero is written without its sign, so records holding "0" and "-0" get the same key.
  EXPECT_EQ(KeyOf(*e, rec), "         0        1.01");
}

// Keys of the reference indexes, computed over the reference table.
std::map<std::uint32_t, std::string> ReferenceKeys(const std::string& sidecar) {
  // Skips everything up to the line that starts with KEYS, then reads one record per line: the
  // record number, a tab, "C:" and the key in hex, up to another tab or the end of the line. The
  // first line of another form ends the list.
  std::ifstream in(testsupport::Fixture(sidecar));
  std::map<std::uint32_t, std::string> keys;
  std::string line;
  bool inKeys = false;
  while (std::getline(in, line)) {
    if (line.rfind("KEYS\t", 0) == 0) {
      inKeys = true;
      continue;
    }
    if (!inKeys) continue;
    auto tab = line.find('\t');
    if (tab == std::string::npos || line.compare(tab + 1, 2, "C:") != 0) break;
    auto end = line.find('\t', tab + 1);
    // The hex starts three characters after the tab, behind the tab itself and "C:". With the tab
    // at 1 and the next one at 8, four digits are taken from position 4.
    std::string hex = line.substr(tab + 3, end == std::string::npos ? std::string::npos : end - tab - 3);
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    keys[static_cast<std::uint32_t>(std::stoul(line.substr(0, tab)))] = bytes;
  }
  return keys;
}

TEST_F(ExprKey, KeysOfTheReferenceIndexes) {
  // Declared before the table, so it is destroyed after it and the copied file is no longer open
  // by then.
  testsupport::TempDir dir;
  auto path = testsupport::CopyFixture("harbour/ntx/v_p.dbf", dir.path());
  auto table = platform::dbf::Table::Open(path.string(), false);
  ASSERT_NE(table, nullptr);
  struct Index {
    const char* sidecar;
    const char* key;
    int keySize;
  };
  const Index indexes[] = {{"harbour/ntx/dat.ntx.expect.txt", "mc+dtos(data)+str(lpp,10,0)", 20},
                           {"harbour/ntx/fis.ntx.expect.txt", "str(lpp,10,0)+kor_fisk", 11}};
  for (const auto& index : indexes) {
    auto expected = ReferenceKeys(index.sidecar);
    // Each record must have a reference key. This also stops a sidecar that was not found or was
    // read only in part from passing unnoticed.
    ASSERT_EQ(expected.size(), table->RecCount()) << index.sidecar;
    auto e = Expression::Compile(index.key, table->Fields());
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->KeyType(), 'C');
    ASSERT_EQ(e->KeyLen(), index.keySize);
    int mismatches = 0;
    table->Scan([&](std::uint32_t recno, const char* record) {
      std::string key(static_cast<std::size_t>(e->KeyLen()), '\0');
      e->BuildKey(record, recno, reinterpret_cast<std::uint8_t*>(key.data()));
      // The counter moves only when the keys differ, and just the first five differences are
      // printed, so a general failure does not flood the log. The total is checked after the scan.
      if (key != expected[recno] && ++mismatches <= 5)
        ADD_FAILURE() << index.key << " record " << recno << ": '" << key << "' instead of '"
                      << expected[recno] << "'";
      // The evaluated text has to equal the reference without any padding or cutting, which checks
      // the evaluator apart from BuildKey.
      EXPECT_EQ(e->Eval(record, recno).text(), expected[recno]) << index.key << " record " << recno;
    });
    EXPECT_EQ(mismatches, 0) << index.key;
  }
}

}  // namespace
