/*
 * Pins what the error handler does with a failure: answer it with 0 or false, or report it. A
 * report writes the log; with a window it also shows the error box and the send question and then
 * breaks with the error, and without one it quits with status 1. A table runs the same rows both
 * ways. Further tests check the box text, how a database session's last error is added to cargo,
 * and a failure raised while the handler itself is at work.
 */
#include "handler_fixture.h"
#include "platform/text/cp852.h"

namespace {

using errortest::Outcome;
using errortest::Raise;
using platform::List;
using platform::Value;
using namespace platform::literals;

class Standardeh : public errortest::HandlerTest {};

// The cargo "stare" is a marker: a test that finds it unchanged knows that the handler added
// nothing.
platform::ErrorPtr Failure(int genCode, int osCode, bool canDefault, bool canRetry = false) {
  auto e = platform::MakeError(genCode, "DBFNTX", 1001, "Open error", "DBUSEAREA", "v_z.dbf", osCode);
  e->canDefault = canDefault;
  e->canRetry = canRetry;
  e->cargo = "stare";
  return e;
}

struct Row {
  const char* name;
  int genCode, osCode;
  bool canDefault, canRetry;
  // Zero and False are answers given to the failed operation; Reported covers both endings, a
  // break with a window and a quit without one.
  enum { Zero, False, Reported } expect;
};

class DecisionTable : public Standardeh, public testing::WithParamInterface<Row> {};

TEST_P(DecisionTable, WithoutWindow) {
  const Row& r = GetParam();
  auto e = Failure(r.genCode, r.osCode, r.canDefault, r.canRetry);
  Outcome out = Raise(e);
  switch (r.expect) {
    case Row::Zero:
      ASSERT_EQ(out.kind, Outcome::Answered);
      EXPECT_EQ(out.answer, Value(0));
      break;
    case Row::False:
      ASSERT_EQ(out.kind, Outcome::Answered);
      EXPECT_EQ(out.answer, Value(false));
      break;
    case Row::Reported:
      ASSERT_EQ(out.kind, Outcome::Quit);
      EXPECT_EQ(out.status, 1);
      break;
  }
  // Holds both ways: a reported failure must leave a log and an answered one must not.
  EXPECT_EQ(LogWritten(), r.expect == Row::Reported);
  EXPECT_TRUE(platform::ShownBoxes().empty());
  if (r.expect != Row::Reported) {
    EXPECT_EQ(e->cargo, Value("stare"));
  }
}

TEST_P(DecisionTable, WithWindow) {
  const Row& r = GetParam();
  WithWindow();
  // Queued for the answered rows too, where no box may appear to take them.
  platform::QueueBoxAnswer(1);  // the message box
  platform::QueueBoxAnswer(2);  // do not send
  auto e = Failure(r.genCode, r.osCode, r.canDefault, r.canRetry);
  Outcome out = Raise(e);
  if (r.expect == Row::Reported) {
    ASSERT_EQ(out.kind, Outcome::Broke);
    // The break must carry the error that was raised, so that code catching it can read what the
    // handler put in cargo.
    EXPECT_EQ(out.broke.object(), e);
    ASSERT_EQ(platform::ShownBoxes().size(), 2u);
    EXPECT_EQ(platform::ShownBoxes()[0].buttons, std::vector<std::string>{" ESC "});
    EXPECT_TRUE(LogWritten());
  } else {
    ASSERT_EQ(out.kind, Outcome::Answered);
    EXPECT_EQ(out.answer, r.expect == Row::Zero ? Value(0) : Value(false));
    EXPECT_TRUE(platform::ShownBoxes().empty());
    EXPECT_FALSE(LogWritten());
  }
}

// The rows fix these rules. Division by zero gives 0 whatever its flags or system code. Opening
// with a sharing violation, or a failed append lock, gives false if canDefault is set and is
// reported if not. The other failures are reported even with canDefault. canRetry changes nothing
// here: an append lock with both flags still gives false, and a read failure with both is still
// reported.
INSTANTIATE_TEST_SUITE_P(
    Rows, DecisionTable,
    testing::Values(Row{"zero_division_whatever_the_flags", platform::kErrZeroDiv, platform::kOsSharingViolation, false, true, Row::Zero},
                    Row{"zero_division_can_default", platform::kErrZeroDiv, platform::kOsNone, true, false, Row::Zero},
                    Row{"open_sharing_violation_can_default", platform::kErrOpen, platform::kOsSharingViolation, true, false, Row::False},
                    Row{"open_sharing_violation_cannot_default", platform::kErrOpen, platform::kOsSharingViolation, false, false, Row::Reported},
                    Row{"open_other_os_code", platform::kErrOpen, platform::kOsAccessDenied, true, false, Row::Reported},
                    Row{"append_lock_can_default", platform::kErrAppendLock, platform::kOsNone, true, false, Row::False},
                    Row{"append_lock_cannot_default", platform::kErrAppendLock, platform::kOsNone, false, false, Row::Reported},
                    Row{"append_lock_retry_allowed_is_not_retried", platform::kErrAppendLock, platform::kOsNone, true, true, Row::False},
                    Row{"other_retry_allowed_is_reported", platform::kErrRead, platform::kOsNone, true, true, Row::Reported},
                    Row{"sharing_violation_alone_is_reported", platform::kErrWrite, platform::kOsSharingViolation, true, false, Row::Reported}),
    [](const testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

TEST_F(Standardeh, BoxShowsTheMessageTextThenTheOperatingSystemLines) {
  WithWindow();
  auto e = Failure(71, 5, false);
  e->thread = 1;
  // Emptied so that the marker set by Failure does not add to the expected text.
  e->cargo = Value();
  Raise(e);
  ASSERT_FALSE(platform::ShownBoxes().empty());
  const auto& box = platform::ShownBoxes()[0];
  EXPECT_EQ(box.text, std::string("Błąd       : DBFNTX/1001;Opis       : Open error;Plik       : v_z.dbf"
                                  ";Działanie  : DBUSEAREA;Id wątku   : 1"
                                  ";Błąd systemu operacyjnego: 5;"_cp) +
                          platform::DosErrorMessage(5));
}

TEST_F(Standardeh, NoOperatingSystemLinesWithoutACode) {
  WithWindow();
  // A code of 0 and an empty value must both leave the system lines out.
  for (Value os : {Value(0), Value()}) {
    // Otherwise index 0 below would still be the box of the round before.
    platform::ClearShownBoxes();
    auto e = Failure(20, 0, false);
    e->osCode = os;
    Raise(e);
    ASSERT_FALSE(platform::ShownBoxes().empty());
    EXPECT_EQ(platform::ShownBoxes()[0].text.find("systemu operacyjnego"), std::string::npos);
  }
}

TEST_F(Standardeh, SendQuestionFollowsTheBox) {
  WithWindow();
  Raise(Failure(20, 0, false));
  ASSERT_EQ(platform::ShownBoxes().size(), 2u);
  const auto& ask = platform::ShownBoxes()[1];
  EXPECT_EQ(ask.lines, (std::vector<std::string>{
                           std::string(" Wystąpił poważny błąd systemu. Dalsza praca jest niemożliwa!"_cp),
                           std::string("Czy wysłać komunikat o błędzie do Dravona?"_cp)}));
  EXPECT_EQ(ask.buttons, (std::vector<std::string>{std::string("    WYSŁAĆ   "_cp),
                                                   std::string(" NIE WYSYŁAĆ "_cp)}));
}

// A session as a database layer would hold one.
struct TestSession : platform::DatabaseSession {
  TestSession(double code, std::string message) : code(code), message(std::move(message)) {}
  double getLastError() const override { return code; }
  std::string getLastMessage() const override { return message; }
  double code;
  std::string message;
};

struct TestSessionClass : platform::SessionClass {
  platform::SessionPtr session;
  platform::SessionPtr getDefault() const override { return session; }
};

// The lambda keeps cls alive and hands out the same object on each call. A kind other than
// kFunctionClass lets a test register the name as something that is not a class.
void OfferSessionClass(platform::SessionPtr defaultSession, int kind = platform::kFunctionClass) {
  auto cls = std::make_shared<TestSessionClass>();
  cls->session = std::move(defaultSession);
  platform::RegisterFunction("DacSession", kind, [cls](std::vector<Value>&) {
    return Value(std::shared_ptr<platform::Object>(cls));
  });
}

// The sessions with code 0 count as having no error, though their message is "x". The last case
// does hold error 9, but under a kind that is not a class, so it must be ignored.
TEST_F(Standardeh, CargoStaysWithoutASessionReportingAnError) {
  struct Case {
    const char* name;
    std::function<void()> install;
  } cases[] = {
      {"no session, no class", [] {}},
      {"current session without error", [] { platform::DbSession(std::make_shared<TestSession>(0, "x")); }},
      {"class default without error", [] { OfferSessionClass(std::make_shared<TestSession>(0, "x")); }},
      {"class without default", [] { OfferSessionClass(nullptr); }},
      {"class of another kind", [] { OfferSessionClass(std::make_shared<TestSession>(9, "x"), 70); }},
  };
  for (const auto& c : cases) {
    // Drops the current session, which would otherwise win over the class that a later round
    // offers.
    platform::ResetSessionsForTests();
    c.install();
    auto e = Failure(20, 0, false);
    EXPECT_EQ(Raise(e).kind, Outcome::Quit) << c.name;
    EXPECT_EQ(e->cargo, Value("stare")) << c.name;
  }
}

// The old cargo becomes the first element whole, whatever it was: {1, 2} turns into {{1, 2}, -204,
// message}, three elements and not four.
TEST_F(Standardeh, SessionErrorEnrichesCargoWithThreeElements) {
  List old{1, 2};
  for (Value previous : {Value(), Value("tekst"), Value(old)}) {
    platform::ResetSessionsForTests();
    platform::DbSession(std::make_shared<TestSession>(-204, "Połączenie zerwane"));
    auto e = Failure(20, 0, false);
    e->cargo = previous;
    Raise(e);
    ASSERT_TRUE(e->cargo.IsList());
    const List& cargo = e->cargo.list();
    ASSERT_EQ(cargo.size(), 3u);
    EXPECT_EQ(cargo[0], previous);
    EXPECT_EQ(cargo[1], Value(-204));
    EXPECT_EQ(cargo[2], Value("Połączenie zerwane"));
  }
}

TEST_F(Standardeh, CurrentSessionWinsOverTheClassDefault) {
  platform::DbSession(std::make_shared<TestSession>(1, "bieżąca"));
  OfferSessionClass(std::make_shared<TestSession>(2, "domyślna"));
  auto e = Failure(20, 0, false);
  Raise(e);
  // Element 2 is the message; "domyślna" here would mean that the class default was used.
  EXPECT_EQ(e->cargo.list().at(2), Value("bieżąca"));
}

TEST_F(Standardeh, ClassDefaultSessionReachesTheBoxAndTheLog) {
  WithWindow();
  OfferSessionClass(std::make_shared<TestSession>(17, "Sesja: brak tabeli"));
  auto e = Failure(20, 0, false);
  e->cargo = Value("kontekst");
  Raise(e);
  ASSERT_FALSE(platform::ShownBoxes().empty());
  const std::string& text = platform::ShownBoxes()[0].text;
  // The box goes from the old cargo straight to the message, without the number 17, while the log
  // line has all three elements.
  EXPECT_NE(text.find(";kontekst;Sesja: brak tabeli"), std::string::npos) << text;
  EXPECT_NE(Log().find("cargo             : {kontekst, 17, Sesja: brak tabeli}\r\n"), std::string::npos);
}

TEST_F(Standardeh, FailureWhileTheHandlerWorksEndsTheProcessOnce) {
  // The default session's query itself fails: that nested failure must not
  // come back to the handler again but end the process with status 1.
  struct FailingClass : platform::SessionClass {
    platform::SessionPtr getDefault() const override {
      platform::RaiseError(platform::MakeError(platform::kErrCorrupt, "DAC", 7, "session lost"));
      return nullptr;
    }
  };
  // The statement runs in a child process, whose standard error is matched against the pattern.
  // Raise catches a quit thrown as an exception, which would lead on to _Exit(0) and fail the
  // test, so the process has to end before Raise returns.
  EXPECT_EXIT(
      {
        auto cls = std::make_shared<FailingClass>();
        platform::RegisterFunction("DacSession", platform::kFunctionClass,
                                   [cls](std::vector<Value>&) { return Value(std::shared_ptr<platform::Object>(cls)); });
        Raise(Failure(20, 0, false));
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "nested failure.*session lost");
}

TEST_F(Standardeh, FailureDuringTheMainRoutineAbandonsIt) {
  WithWindow();
  bool continued = false;
  auto run = [&] {
    // Gives AtLine a frame to record the line in.
    ROUTINE("MAIN");
    platform::AtLine({});
    // Raised directly, as Raise would catch the break that has to leave the routine here.
    platform::RaiseError(Failure(20, 0, false));
    continued = true;
  };
  EXPECT_THROW(run(), platform::BreakException);
  EXPECT_FALSE(continued);
  EXPECT_EQ(platform::ShownBoxes().size(), 2u);
  EXPECT_TRUE(LogWritten());
}

}  // namespace
