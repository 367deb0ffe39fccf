#ifndef _WIN32
// The Windows mail transport, run under wine (tests/mail_win32/smtp_harness)
// against the loopback mail server: TLS, logins only over TLS, checked
// certificates, and the same message bytes on the wire as the POSIX transport.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mail/smtp.h"
#include "support/smtp_sink.h"
#include "support/testsupport.h"

namespace {

using testsupport::SmtpSink;
using testsupport::SmtpSinkOptions;

// A host path as the Windows program sees it under wine.
std::string WinePath(const std::filesystem::path& p) {
  std::string s = "Z:" + std::filesystem::absolute(p).string();
  for (auto& c : s)
    if (c == '/') c = '\\';
  return s;
}

// An 8-bit message with lines that start with a dot and a long line: what
// the transport must carry unchanged.
std::string TestMessage() {
  std::string m = "From: <orvel@example.com>\r\nTo: <pomoc@example.com>\r\nSubject: test\r\n\r\n";
  m += ".a line that starts with a dot\r\n..and two\r\n.\r\n";
  m += std::string(900, 'x') + "\r\n";
  m += "8-bit: \xA5\xA9\x88\xE4\r\n";
  return m;
}

class WindowsMailTransport : public testing::Test {
 protected:
  void SetUp() override {
#if !defined(WIRDAN_SMTP_HARNESS)
    GTEST_SKIP() << "no MinGW cross compiler or wine on this host";
#else
    setenv("WINEPREFIX", WIRDAN_WINEPREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    testsupport::WriteFile(dir_ / "message.eml", TestMessage());
#endif
  }

  struct HarnessResult {
    int status = -1;
    std::string out;
  };

  // Runs the harness: one session, sends of the test message. Its output
  // goes to a file, not a pipe: wine's helper processes, started by the
  // first harness, keep what they inherited open long after it has ended.
  HarnessResult Harness(const std::string& url, std::vector<std::string> options) {
    HarnessResult result;
#if defined(WIRDAN_SMTP_HARNESS)
    std::vector<std::string> args = {WIRDAN_WINE64, WIRDAN_SMTP_HARNESS, url, "orvel@example.com",
                                     "pomoc@example.com", WinePath(dir_ / "message.eml"), "--home",
                                     WinePath(home_.path())};
    args.insert(args.end(), options.begin(), options.end());
    std::string command = "timeout 120";
    for (const auto& a : args) command += " '" + a + "'";
    auto out = dir_ / "harness.out";
    command += " </dev/null >'" + out.string() + "' 2>&1";
    int status = std::system(command.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = testsupport::ReadFile(out);
#else
    (void)url;
    (void)options;
#endif
    return result;
  }

  void WriteNetrc(const std::string& text) { testsupport::WriteFile(home_ / "_netrc", text); }
  void RemoveNetrc() { std::filesystem::remove(home_ / "_netrc"); }

  testsupport::TempDir dir_;
  testsupport::TempDir home_;
};

TEST_F(WindowsMailTransport, TlsLoginsAndCertificates) {
  struct Case {
    const char* name;
    SmtpSinkOptions server;
    const char* scheme;
    bool netrc;
    bool trust;  // trust the server's own certificate
    bool requireTls;
    bool delivered;
    const char* loginSeen;  // the one login line the server saw, or ""
    const char* result;     // delivered: "tls" or "plain"; else part of the error text
  } cases[] = {
      {"plain SMTP, no login", {}, "smtp", false, false, false, true, "", "plain"},
      {"STARTTLS offered, no login", {.starttls = true}, "smtp", false, true, false, true, "", "tls"},
      {"login after STARTTLS", {.starttls = true, .auth = true, .authRequired = true}, "smtp", true, true, false,
       true, "wirdan s3cret tls", "tls"},
      {"login over implicit TLS", {.implicitTls = true, .auth = true, .authRequired = true}, "smtps", true, true,
       false, true, "wirdan s3cret tls", "tls"},
      {"login offered in clear text", {.authInClear = true, .authRequired = true}, "smtp", true, true, false, false,
       "", "not encrypted (no TLS)"},
      {"TLS required, plain server", {}, "smtp", false, false, true, false, "", "offers no TLS"},
      {"certificate not trusted", {.starttls = true, .auth = true}, "smtp", true, false, false, false, "",
       "not trusted"},
      {"certificate for another name", {.implicitTls = true, .otherName = true, .auth = true}, "smtps", true, true,
       false, false, "", "another name"},
      {"server needs a login, netrc has none", {.starttls = true, .auth = true, .authRequired = true}, "smtp",
       false, true, false, false, "", "530"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpSink sink(c.server);
    REQUIRE_SINK(sink);
    if (c.netrc) WriteNetrc("machine localhost login wirdan password s3cret\n");
    else RemoveNetrc();
    std::vector<std::string> options;
    if (c.trust) options.insert(options.end(), {"--trust", WinePath(testsupport::SmtpSinkCertificate(c.server.otherName))});
    if (c.requireTls) options.push_back("--require-tls");
    auto run = Harness(std::string(c.scheme) + "://localhost:" + std::to_string(sink.Port()), options);

    int received = sink.Count(1, c.delivered ? 10 : 0.3);
    EXPECT_EQ(received, c.delivered ? 1 : 0) << run.out;
    EXPECT_EQ(run.status, c.delivered ? 0 : 1) << run.out;
    std::string logins = sink.Logins();
    if (*c.loginSeen) {
      EXPECT_EQ(logins.substr(logins.find(' ') + 1), std::string(c.loginSeen) + "\n") << logins;
    } else {
      EXPECT_EQ(logins, "");
    }
    if (c.delivered) {
      if (received == 1) {
        EXPECT_EQ(sink.Part(1, "tls"), c.result);
      }
    } else {
      EXPECT_NE(run.out.find(c.result), std::string::npos) << run.out;
    }
  }
}

TEST_F(WindowsMailTransport, SendsTheSameBytesAsThePosixTransport) {
  SmtpSink sink;
  REQUIRE_SINK(sink);
  const std::string url = "smtp://localhost:" + std::to_string(sink.Port());
  std::string err;
  auto server = platform::smtp::ParseServerUrl(url);
  ASSERT_TRUE(server);
  auto session = platform::smtp::Open(*server, std::nullopt, platform::smtp::Tls::IfOffered, err);
  ASSERT_TRUE(session) << err;
  ASSERT_TRUE(session->Send("orvel@example.com", "pomoc@example.com", TestMessage(), err)) << err;
  session.reset();
  ASSERT_EQ(sink.Count(1, 10), 1);

  // Two messages in one session, as the report mail could send them.
  auto run = Harness(url, {"--count", "2"});
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_EQ(sink.Count(3, 10), 3);
  EXPECT_EQ(sink.Part(1, "eml"), TestMessage());
  for (int n : {2, 3}) {
    EXPECT_EQ(sink.Part(n, "eml"), sink.Part(1, "eml")) << "message " << n;
    EXPECT_EQ(sink.Part(n, "rcpt"), "pomoc@example.com");
  }
}

}  // namespace

#else
#include <gtest/gtest.h>
TEST(SmtpWin32Transport, DrivenFromTheLinuxHost) {
  GTEST_SKIP() << "the Linux host runs this harness under wine; nothing to drive from inside it";
}
#endif
