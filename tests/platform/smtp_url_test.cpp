#include <gtest/gtest.h>

#include "platform/mail/smtp.h"

namespace {

using platform::smtp::ParseServerUrl;

TEST(SmtpServerUrl, HostPortAndKindOfTls) {
  struct Case {
    const char* url;
    bool implicitTls;
    const char* host;
    int port;
    const char* text;
  } cases[] = {
      {"smtp://mail.example.com", false, "mail.example.com", 25, "smtp://mail.example.com:25"},
      {"SMTPS://Mail.Example.com/", true, "Mail.Example.com", 465, "smtps://Mail.Example.com:465"},
      {"smtp://127.0.0.1:2525", false, "127.0.0.1", 2525, "smtp://127.0.0.1:2525"},
      {"smtps://[::1]:4650", true, "::1", 4650, "smtps://[::1]:4650"},
      {"smtp://[2001:db8::25]", false, "2001:db8::25", 25, "smtp://[2001:db8::25]:25"},
      {"smtp://host_1-a:65535", false, "host_1-a", 65535, "smtp://host_1-a:65535"},
  };
  for (const auto& c : cases) {
    auto url = ParseServerUrl(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(url->implicitTls, c.implicitTls) << c.url;
    EXPECT_EQ(url->host, c.host) << c.url;
    EXPECT_EQ(url->port, c.port) << c.url;
    EXPECT_EQ(url->Text(), c.text) << c.url;
  }
}

TEST(SmtpServerUrl, RefusesLoginsPathsAndWhatIsNotAHost) {
  for (const char* bad : {"", "smtp://", "smtps:///", "http://mail.example.com", "file:///etc/passwd",
                          "smtp:/mail.example.com", "smtp://mail.example.com:", "smtp://mail.example.com:0",
                          "smtp://mail.example.com:65536", "smtp://mail.example.com:25x",
                          "smtp://mail.example.com:1234567", "smtp://mail.example.com/domain",
                          "smtp://mail.example.com?x=1", "smtp://mail.example.com#x", "smtp://a b",
                          "smtp://[::1", "smtp://[]:25", "smtp://[::1]x", "smtp://[fe80::1%eth0]",
                          "smtp://mail.example.com\r\nRCPT TO:<x@y>"}) {
    std::string why;
    EXPECT_FALSE(ParseServerUrl(bad, &why)) << bad;
    EXPECT_NE(why.find("smtp://host[:port]"), std::string::npos) << bad;
  }
  for (const char* withLogin : {"smtp://user:secret@mail.example.com", "smtps://user@mail.example.com:465"}) {
    std::string why;
    EXPECT_FALSE(ParseServerUrl(withLogin, &why)) << withLogin;
    EXPECT_NE(why.find("netrc"), std::string::npos) << why;
  }
}

}  // namespace
