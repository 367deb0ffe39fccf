#include <gtest/gtest.h>

#include "platform/error/error.h"
#include "platform/session/session.h"
#include "support/testsupport.h"

namespace {

using namespace platform;

class Sessions : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    ResetSessionsForTests();
  }
  void TearDown() override {
    ResetSessionsForTests();
    testsupport::ResetPlatform();
  }
};

struct FixedSession : DatabaseSession {
  double getLastError() const override { return 7; }
  std::string getLastMessage() const override { return "m"; }
};

TEST_F(Sessions, CurrentSessionIsNoneUntilInstalled) {
  EXPECT_EQ(DbSession(), nullptr);
  auto s = std::make_shared<FixedSession>();
  EXPECT_EQ(DbSession(s), nullptr);
  EXPECT_EQ(DbSession(), s);
  EXPECT_EQ(DbSession(nullptr), s);
  EXPECT_EQ(DbSession(), nullptr);
}

TEST_F(Sessions, IsFunctionByNameAndKind) {
  EXPECT_FALSE(IsFunction("DacSession", kFunctionClass));
  RegisterFunction("DacSession", kFunctionClass, [](std::vector<Value>&) { return Value(1); });
  EXPECT_TRUE(IsFunction("DacSession", kFunctionClass));
  EXPECT_TRUE(IsFunction("dacsession", kFunctionClass));
  EXPECT_TRUE(IsFunction("DacSession"));
  EXPECT_FALSE(IsFunction("DacSession", kFunctionRoutine));
  UnregisterFunction("DACSESSION");
  EXPECT_FALSE(IsFunction("DacSession"));
}

TEST_F(Sessions, EvalCallRunsTheNamedFunction) {
  RegisterFunction("Answer", kFunctionRoutine, [](std::vector<Value>& args) {
    return Value(static_cast<int>(args.size()) + 42);
  });
  EXPECT_EQ(EvalCall("Answer()"), Value(42));
  EXPECT_EQ(EvalCall("  answer ( ) "), Value(42));
}

TEST_F(Sessions, EvalCallOfAnythingElseGoesToTheHandler) {
  std::vector<std::string> seen;
  ErrorBlock([&](const ErrorPtr& e) {
    EXPECT_EQ(e->genCode, Value(kErrExpression));
    seen.push_back(e->Args.list().at(0).text());
    return Value("answer");
  });
  RegisterFunction("Known", kFunctionRoutine, [](std::vector<Value>&) { return Value(1); });
  for (const char* expr : {"Unknown()", "Known(1)", "Known", "", "1+1", "Known()x"})
    EXPECT_EQ(EvalCall(expr), Value("answer")) << expr;
  EXPECT_EQ(seen.size(), 6u);
}

}  // namespace
