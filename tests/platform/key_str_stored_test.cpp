// str() of a numeric field in a key, for the stored texts another engine may
// leave in the field: right-aligned ones that may be taken as they stand, and
// those that only look so (leading zeros, a plus sign, a minus zero, blanks
// inside), against the evaluator's own result.
#include <gtest/gtest.h>

#include "platform/expr/expression.h"
#include "platform/value/value.h"
#include "expr_test_record.h"
#include "support/testsupport.h"

namespace {

TEST(KeyStrStored, FastKeyTextMatchesTheEvaluator) {
  testsupport::ResetPlatform();
  exprtest::TestRecord rec;
  rec.Field("LPP", 'N', 10).Field("KWOTA", 'N', 10, 2);
  const char* const keys[] = {"str(lpp,10,0)", "str(lpp,8,0)", "str(lpp,12,0)", "str(lpp,10,2)", "str(kwota,10,0)"};
  const char* const stored[] = {"      1923", "         0", "        -5", "-999999999", "1234567890",
                                "      0012", "       -00", "        -0", "        +7", "  1 2     ",
                                "         -", "          ", "     12.50", "      1250", "0         "};
  for (const char* key : keys) {
    auto e = platform::expr::Expression::Compile(key, rec.fields);
    ASSERT_NE(e, nullptr) << key;
    for (const char* s : stored) {
      rec.Raw("LPP", s).Raw("KWOTA", s);
      platform::Value slow = e->Eval(rec.data(), 1), fast = e->EvalFast(rec.data(), 1);
      ASSERT_TRUE(slow.IsText()) << key;
      ASSERT_TRUE(fast.IsText()) << key;
      EXPECT_EQ(fast.text(), slow.text()) << key << " over '" << s << "'";
    }
  }
  testsupport::ResetPlatform();
}

}  // namespace
