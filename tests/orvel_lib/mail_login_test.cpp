// The report mail against a loopback server: a login from the netrc file goes
// only over TLS, with the server's certificate checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "orvel_lib/orvel_lib.h"
#include "platform/mail/smtp.h"
#include "support/smtp_sink.h"
#include "support/testsupport.h"

namespace {

using testsupport::SmtpSink;
using testsupport::SmtpSinkOptions;

// A working folder with the settings file, and a home folder whose netrc the
// mail reads.
class MailLogin : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) oldHome_ = home;
    setenv("HOME", home_.str().c_str(), 1);
    cd_.emplace(work_.path());
  }
  void TearDown() override {
    cd_.reset();
    if (oldHome_) setenv("HOME", oldHome_->c_str(), 1);
    else unsetenv("HOME");
    platform::smtp::SetExtraTrustedRootForTests("");
  }
  void WriteNetrc(const std::string& text) { testsupport::WriteFile(home_ / ".netrc", text); }
  void RemoveNetrc() { std::filesystem::remove(home_ / ".netrc"); }

  // Opens, sends one report and closes, as the error log does; the error
  // text of the first step that failed, or empty.
  std::string SendReport() {
    std::string err;
    if (!orvel::EMAIL_OPEN(err)) return err.empty() ? "EMAIL_OPEN failed without a reason" : err;
    std::string body = "Raport\r\n";
    bool sent = orvel::EMAIL_SEND(err, orvel::SupportAddress(), "Orvel", body);
    std::string closeErr;
    orvel::EMAIL_CLOSE(closeErr);
    if (!sent) return err.empty() ? "EMAIL_SEND failed without a reason" : err;
    return {};
  }

 private:
  testsupport::TempDir work_;
  testsupport::TempDir home_;
  std::optional<std::string> oldHome_;
  std::optional<testsupport::ChangeDir> cd_;
};

constexpr const char* kNetrc = "machine localhost\n  login wirdan\n  password s3cret\n";

TEST_F(MailLogin, CredentialsTravelOnlyOverACheckedTlsConnection) {
  struct Case {
    const char* name;
    SmtpSinkOptions server;
    const char* scheme;
    bool netrc;
    bool trustTestCertificate;  // trust the server's own certificate
    bool delivered;
    const char* loginSeen;  // the one login line the server saw, or "" for none
    const char* result;     // delivered: "tls" or "plain"; else part of the error text
  } cases[] = {
      {"server offers a login in clear text", {.authInClear = true}, "smtp", true, true, false, "",
       "not encrypted (no TLS)"},
      {"server offers a login in clear text and insists on it", {.authInClear = true, .authRequired = true}, "smtp",
       true, true, false, "", "not encrypted (no TLS)"},
      {"login after STARTTLS", {.starttls = true, .auth = true, .authRequired = true}, "smtp", true, true, true,
       "wirdan s3cret tls", "tls"},
      {"login over implicit TLS", {.implicitTls = true, .auth = true, .authRequired = true}, "smtps", true, true,
       true, "wirdan s3cret tls", "tls"},
      {"certificate not trusted", {.starttls = true, .auth = true, .authRequired = true}, "smtp", true, false, false,
       "", "certificate"},
      {"certificate for another name", {.starttls = true, .otherName = true, .auth = true}, "smtp", true, true,
       false, "", "certificate"},
      {"implicit TLS, certificate not trusted", {.implicitTls = true, .auth = true}, "smtps", true, false, false, "",
       "certificate"},
      {"no login, plain server", {}, "smtp", false, false, true, "", "plain"},
      {"no login, server offers STARTTLS", {.starttls = true}, "smtp", false, true, true, "", "tls"},
      {"server needs a login, netrc has none", {.starttls = true, .auth = true, .authRequired = true}, "smtp", false,
       true, false, "", "530"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpSink sink(c.server);
    REQUIRE_SINK(sink);
    testsupport::WriteMailSettings(std::string(c.scheme) + "://localhost:" + std::to_string(sink.Port()));
    if (c.netrc) WriteNetrc(kNetrc);
    else RemoveNetrc();
    platform::smtp::SetExtraTrustedRootForTests(
        c.trustTestCertificate ? testsupport::SmtpSinkCertificate(c.server.otherName) : "");

    std::string err = SendReport();
    int received = sink.Count(1, c.delivered ? 10 : 0.3);
    EXPECT_EQ(received, c.delivered ? 1 : 0) << err;
    std::string logins = sink.Logins();
    if (*c.loginSeen) {
      // The mechanism (LOGIN or PLAIN) is the client's choice.
      EXPECT_NE(logins.find(std::string(" ") + c.loginSeen + "\n"), std::string::npos) << logins;
      EXPECT_EQ(logins.find('\n'), logins.size() - 1) << "one login: " << logins;
    } else {
      EXPECT_EQ(logins, "");
    }
    if (c.delivered) {
      EXPECT_EQ(err, "");
      if (received != 1) continue;
      EXPECT_EQ(sink.Part(1, "rcpt"), orvel::SupportAddress());
      EXPECT_EQ(sink.Part(1, "tls"), c.result);
    } else {
      EXPECT_NE(err.find(c.result), std::string::npos) << err;
    }
  }
}

// The log is written before the mail, so a report that is refused is said on
// standard error, where the user sees it.
TEST_F(MailLogin, ARefusedReportIsSaidOnStandardError) {
  SmtpSink server({.authInClear = true});
  REQUIRE_SINK(server);
  WriteNetrc(kNetrc);
  testsupport::WriteMailSettings("smtp://localhost:" + std::to_string(server.Port()));
  testing::internal::CaptureStderr();
  const std::string err = SendReport();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("not encrypted"), std::string::npos) << err;
  EXPECT_NE(said.find("the error report was not mailed: " + err), std::string::npos) << said;
}

}  // namespace
