// The key expression evaluated in an area that stands on a record by an order
// of that same key: the order's key for the record may stand for the value
// only while it is the value. Each step below compares EvalInArea with the
// value made from the fields themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/settings/settings.h"
#include "platform/workarea/eval_in_area.h"
#include "platform/workarea/workarea.h"
#include "support/testsupport.h"
#include "workarea_support.h"

namespace {

using platform::Value;
using wa_test::Row;

constexpr std::string_view kKey = "str(lpp,10,0)+kor";

// The key as the fields of the current record give it.
std::string KeyFromFields() {
  return platform::Str(platform::FieldGet("r", "lpp").number(), 10, 0) + platform::FieldGet("r", "kor").text();
}

class PositionedKey : public wa_test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    // Shuffled entry numbers, some of them twice, so that the order's walk
    // jumps about the table and meets equal keys.
    std::vector<int> lpp(300);
    std::iota(lpp.begin(), lpp.end(), 1);
    for (std::size_t i = 0; i < lpp.size(); i += 7) lpp[i] = lpp[i + 1];
    std::shuffle(lpp.begin(), lpp.end(), std::mt19937(9));
    std::vector<Row> rows;
    for (std::size_t i = 0; i < lpp.size(); ++i)
      rows.push_back(Row{{Value(lpp[i]), Value(std::string(1, static_cast<char>('A' + i % 3))), Value(std::string(" "))},
                         i % 41 == 5});
    wa_test::MakeTable(Path("r.dbf"), {{"LPP", 'N', 10, 0}, {"KOR", 'C', 1, 0}, {"Z", 'C', 1, 0}}, rows);
    platform::Set(platform::kSetExclusive, true);
    platform::Set(platform::kSetDeleted, true);
    ASSERT_TRUE(platform::DbUseArea(Path("r.dbf"), "r"));
    platform::OrdCreate(Path("k.ntx"), "k", std::string(kKey));
  }
};

TEST_F(PositionedKey, TheKeyIsTheValueWhereverTheWalkStandsAndWhateverChanged) {
  int step = 0;
  for (platform::DbGoTop(); !platform::Eof(); platform::DbSkip(1), ++step) {
    ASSERT_EQ(platform::EvalInArea(kKey).text(), KeyFromFields()) << "record " << platform::RecNo();
    if (step % 10 == 3) {
      // A field that the key does not read, then one that it reads: the
      // value follows the record at once, before any further step.
      platform::FieldPut("r", "z", std::string("M"));
      ASSERT_EQ(platform::EvalInArea(kKey).text(), KeyFromFields());
      platform::FieldPut("r", "kor", std::string("Q"));
      ASSERT_EQ(platform::EvalInArea(kKey).text(), KeyFromFields()) << "after a write of a key field";
      ASSERT_EQ(platform::EvalInArea(kKey).text().back(), 'Q');
    }
    if (step % 10 == 6) {
      // Back and on again, as the scan marks a pair.
      platform::DbSkip(-1);
      ASSERT_EQ(platform::EvalInArea(kKey).text(), KeyFromFields()) << "one back";
      platform::DbSkip(1);
    }
  }
  // Standing on records by number, not by the order.
  for (std::uint32_t r : {17u, 3u, 250u}) {
    platform::DbGoto(r);
    ASSERT_EQ(platform::EvalInArea(kKey).text(), KeyFromFields()) << "record " << r;
  }
}

TEST_F(PositionedKey, AnotherExpressionOnTheOrdersWalkGivesItsOwnValue) {
  // Of the same width as the key, or of another, or the key's text written
  // otherwise: each is evaluated, never taken from the order.
  platform::DbGoTop();
  platform::DbSkip(5);
  const std::string lpp = platform::Str(platform::FieldGet("r", "lpp").number(), 10, 0);
  const std::string kor = platform::FieldGet("r", "kor").text();
  EXPECT_EQ(platform::EvalInArea("kor+str(lpp,10,0)").text(), kor + lpp);
  EXPECT_EQ(platform::EvalInArea("str(lpp,9,0)+kor").text(), lpp.substr(1) + kor);
  EXPECT_EQ(platform::EvalInArea("str(lpp,10,0)+kor+kor").text(), lpp + kor + kor);
  EXPECT_EQ(platform::EvalInArea("STR(LPP,10,0)+KOR").text(), lpp + kor);
  EXPECT_EQ(platform::EvalInArea(kKey).text(), lpp + kor);
}

}  // namespace
