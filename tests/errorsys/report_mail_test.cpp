/*
 * Follows a reported failure from the error box through the send question to the mail that reaches
 * a loopback server. The fixture publishes a version and can raise a failure with two box answers
 * queued. Mail must go out once when the user agrees, and not at all when consent, settings,
 * server or window is lacking, while the log is written either way. The last test calls the mail
 * functions directly, with line breaks in the recipient and the subject.
 */
#include <sstream>

#include "handler_fixture.h"
#include "orvel_lib/orvel_lib.h"
#include "platform/text/cp852.h"

namespace {

using errortest::Outcome;
using errortest::Raise;
using errortest::SmtpSink;
using errortest::WriteMailSettings;
using platform::List;
using platform::Value;

class ReportMail : public errortest::HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    List qsys(172);
    // Index 153 is the 154th element; its text is the version that the subject line below is
    // expected to carry.
    qsys[153] = "2.41";
    platform::PublicSet("Qsys", Value(qsys));
  }
  // A reported failure with the window; the box is closed, then the send
  // question gets `answer`.
  void FailWithWindow(int answer) {
    WithWindow();
    platform::QueueBoxAnswer(1);
    platform::QueueBoxAnswer(answer);
    auto e = platform::MakeError(platform::kErrOpen, "DBFNTX", 1001, platform::cp852::FromUtf8("Brak pliku: ąęłńóśźż"),
                                 "DBUSEAREA", "firma1\\v_z.dbf", platform::kOsFileNotFound);
    // A failed ASSERT leaves this helper only; the test that called it goes on.
    ASSERT_EQ(Raise(e).kind, Outcome::Broke);
  }
};

TEST_F(ReportMail, ConsentSendsTheLogOnceWithItsSubject) {
  SmtpSink sink;
  REQUIRE_SINK(sink);
  WriteMailSettings("smtp://127.0.0.1:" + std::to_string(sink.Port()));
  FailWithWindow(1);
  ASSERT_TRUE(LogWritten());
  ASSERT_EQ(sink.Count(1, 10), 1);
  EXPECT_EQ(sink.Count(2, 0.5), 1) << "sent once";
  EXPECT_EQ(sink.Part(1, "rcpt"), orvel::SupportAddress());
  EXPECT_EQ(sink.Part(1, "subject"), "Orvel - błąd w programie (wersja:2.41)");
  EXPECT_EQ(sink.Part(1, "charset"), "utf-8");
  // The body, as a standard mail reader decodes it, is the log file.
  EXPECT_EQ(platform::cp852::FromUtf8(sink.Part(1, "body")), Log());
  // Searched in UTF-8, while the log holds the same text in CP852, hence the conversion above.
  EXPECT_NE(sink.Part(1, "body").find("Brak pliku: ąęłńóśźż"), std::string::npos);
}

TEST_F(ReportMail, NothingIsSentWithoutConsentSettingsOrServer) {
  SmtpSink sink;
  REQUIRE_SINK(sink);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int answer;
  } cases[] = {
      {"second button", [&] { WriteMailSettings("smtp://127.0.0.1:" + std::to_string(sink.Port())); }, 2},
      {"box closed without a choice", [&] { WriteMailSettings("smtp://127.0.0.1:" + std::to_string(sink.Port())); }, 0},
      {"no settings file", [] { std::filesystem::remove_all("setings"); }, 1},
      {"server not reachable", [] { WriteMailSettings("smtp://127.0.0.1:1"); }, 1},
      {"settings not mail", [&] { WriteMailSettings("file:///etc/passwd"); }, 1},
  };
  for (const auto& c : cases) {
    // The log of the round before would make LogWritten true without this round having written
    // one.
    std::filesystem::remove_all("temp");
    c.prepare();
    FailWithWindow(c.answer);
    EXPECT_TRUE(LogWritten()) << c.name;
  }
  // Covers all five rounds, as they share the sink.
  EXPECT_EQ(sink.Count(1, 0.5), 0);
}

TEST_F(ReportMail, AQuestionThatGetsNoAnswerSendsNothing) {
  // On the plain console the error box is closed with Enter, and the send
  // question then finds the input at its end: nobody agreed to send.
  SmtpSink sink;
  REQUIRE_SINK(sink);
  WriteMailSettings("smtp://127.0.0.1:" + std::to_string(sink.Port()));
  std::ostringstream shown;
  std::istringstream input("\n");
  platform::ConsoleSetOutput(&shown);
  platform::ConsoleSetInput(&input);
  platform::ConsoleSelectBackend(platform::ConsoleBackend::Plain);
  WithWindow();
  auto e = platform::MakeError(platform::kErrOpen, "DBFNTX", 1001, "Open error");
  ASSERT_EQ(Raise(e).kind, Outcome::Broke);
  ASSERT_EQ(platform::ShownBoxes().size(), 2u);
  EXPECT_EQ(platform::ShownBoxes()[1].answer, 0) << shown.str();
  EXPECT_TRUE(LogWritten());
  EXPECT_EQ(sink.Count(1, 0.5), 0);
  // Both streams are locals, so the console must let go of their addresses before they are
  // destroyed.
  platform::ConsoleSetInput(nullptr);
  platform::ConsoleSetOutput(nullptr);
}

TEST_F(ReportMail, WithoutTheWindowNothingIsAskedOrSent) {
  SmtpSink sink;
  REQUIRE_SINK(sink);
  WriteMailSettings("smtp://127.0.0.1:" + std::to_string(sink.Port()));
  Outcome out = Raise(platform::MakeError(platform::kErrOpen, "DBFNTX", 1001, "Open error"));
  ASSERT_EQ(out.kind, Outcome::Quit);
  EXPECT_EQ(out.status, 1);
  EXPECT_TRUE(platform::ShownBoxes().empty());
  EXPECT_TRUE(LogWritten());
  EXPECT_EQ(sink.Count(1, 0.5), 0);
}

TEST_F(ReportMail, HeaderTextCannotAddRecipientsOrHeaders) {
  SmtpSink sink;
  REQUIRE_SINK(sink);
  WriteMailSettings("smtp://127.0.0.1:" + std::to_string(sink.Port()));
  std::string err;
  ASSERT_TRUE(orvel::EMAIL_OPEN(err)) << err;
  std::string body = "To: evil@example.org\r\n\r\ntresc\r\n";
  // The recipient is refused outright. The subject in the next call is accepted, but its CR and LF
  // each become a blank, which gives the two blanks before "Bcc" expected below.
  EXPECT_FALSE(orvel::EMAIL_SEND(err, "pomoc@example.com>\r\nBcc: evil@example.org", "x", body));
  EXPECT_TRUE(orvel::EMAIL_SEND(err, orvel::SupportAddress(), "wersja:1)\r\nBcc: evil@example.org", body)) << err;
  orvel::EMAIL_CLOSE(err);
  ASSERT_EQ(sink.Count(1, 10), 1);
  EXPECT_EQ(sink.Part(1, "rcpt"), orvel::SupportAddress());
  EXPECT_EQ(sink.Part(1, "subject"), "wersja:1)  Bcc: evil@example.org");
  std::string eml = sink.Part(1, "eml");
  EXPECT_EQ(eml.find("\nBcc:"), std::string::npos);
  // The subject holds this address as well, so the search passes only if the subject travels
  // encoded too.
  EXPECT_EQ(eml.find("evil@example.org"), std::string::npos) << "the body travels encoded";
  EXPECT_EQ(sink.Part(1, "body"), body);
}

}  // namespace
