#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "orvel_lib/mail_message.h"
#include "orvel_lib/orvel_lib.h"
#include "platform/text/cp852.h"
#include "support/testsupport.h"

namespace {

using namespace orvel::mail;

TEST(MailSettings, ParsesServerAndSender) {
  auto s = ParseSettings("# poczta\n\n  SERVER = smtps://mail.example.com:465 \r\nfrom=orvel@example.com\nuser=ignored\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->server, "smtps://mail.example.com:465");
  EXPECT_EQ(s->from, "orvel@example.com");
}

TEST(MailSettings, RefusesWhatIsNotAMailServerOrAPlainSender) {
  for (const char* text : {
           "",
           "from=orvel@example.com\n",
           "server=smtp://127.0.0.1:25\n",
           "server=file:///etc/passwd\nfrom=orvel@example.com\n",
           "server=http://example.com\nfrom=orvel@example.com\n",
           "server=smtp://\nfrom=orvel@example.com\n",
           "server=smtp://a b\nfrom=orvel@example.com\n",
           "server=smtp://127.0.0.1\nfrom=Orvel <orvel@example.com>\n",
           "server=smtp://orvel:secret@127.0.0.1\nfrom=orvel@example.com\n",
           "server=smtp://127.0.0.1/domain\nfrom=orvel@example.com\n",
       }) {
    std::string why;
    EXPECT_FALSE(ParseSettings(text, &why)) << text;
    EXPECT_FALSE(why.empty());
  }
}

TEST(MailAddress, PlainAddressesOnly) {
  for (const char* ok : {"pomoc@example.com", "a.b+c@sub.example.org"}) EXPECT_TRUE(IsPlainAddress(ok)) << ok;
  for (const char* bad : {"", "pomoc", "@example.com", "pomoc@", "a@b@c", "a b@example.com",
                          "a@example.com\r\nBcc: x@y", "<a@example.com>", "a@example.com,b@example.com",
                          "a;b@example.com", "\"a\"@example.com"})
    EXPECT_FALSE(IsPlainAddress(bad)) << bad;
}

TEST(MailEncoding, Base64) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64("foob"), "Zm9vYg==");
  EXPECT_EQ(Base64(std::string("\xff\x00\x80", 3)), "/wCA");
}

TEST(MailEncoding, SubjectAsEncodedWordsOfWholeCharacters) {
  using namespace platform::literals;
  EXPECT_EQ(EncodeSubject("Orvel - błąd"_cp), "=?UTF-8?B?" + Base64("Orvel - błąd") + "?=");
  std::string longSubject;
  for (int i = 0; i < 20; ++i) longSubject += std::string("żółć "_cp);
  std::string encoded = EncodeSubject(longSubject);
  std::string decoded;
  std::size_t pos = 0;
  int words = 0;
  while ((pos = encoded.find("=?UTF-8?B?", pos)) != std::string::npos) {
    std::size_t end = encoded.find("?=", pos + 10);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end + 2 - pos, 75u);
    std::string b64 = encoded.substr(pos + 10, end - pos - 10);
    // Each word holds whole characters: decoding it alone gives valid text.
    std::string piece = platform::cp852::ToUtf8(longSubject).substr(decoded.size(), b64.size() / 4 * 3);
    while (Base64(piece) != b64 && !piece.empty()) piece.pop_back();
    ASSERT_EQ(Base64(piece), b64);
    EXPECT_NE(static_cast<unsigned char>(piece.front()) & 0xC0, 0x80u);
    decoded += piece;
    pos = end + 2;
    ++words;
  }
  EXPECT_GT(words, 1);
  EXPECT_EQ(decoded, platform::cp852::ToUtf8(longSubject));
  EXPECT_NE(encoded.find("?=\r\n =?"), std::string::npos) << "folded between words";
  for (std::size_t nl = encoded.find('\n'); nl != std::string::npos; nl = encoded.find('\n', nl + 1))
    EXPECT_EQ(encoded.substr(nl - 1, 3), "\r\n ");
}

TEST(MailEncoding, DateHeader) {
  platform::LocalClock c;
  c.year = 2026; c.month = 3; c.day = 5; c.hour = 7; c.minute = 8; c.second = 9;
  c.weekday = 4; c.utcOffsetMinutes = 60;
  EXPECT_EQ(DateHeader(c), "Thu, 5 Mar 2026 07:08:09 +0100");
  c.utcOffsetMinutes = -330;
  EXPECT_EQ(DateHeader(c), "Thu, 5 Mar 2026 07:08:09 -0530");
}

TEST(MailEncoding, MessageHeadersAndBody) {
  using namespace platform::literals;
  platform::LocalClock c;
  c.year = 2026; c.month = 1; c.day = 2; c.weekday = 5;
  std::string body = std::string("Wiersz z ł\r\n"_cp);
  std::string m = Compose("orvel@example.com", "pomoc@example.com", "Temat"_cp, body, c);
  std::string headers = m.substr(0, m.find("\r\n\r\n") + 2);
  EXPECT_EQ(headers,
            "Date: Fri, 2 Jan 2026 00:00:00 +0000\r\n"
            "From: <orvel@example.com>\r\n"
            "To: <pomoc@example.com>\r\n"
            "Subject: =?UTF-8?B?VGVtYXQ=?=\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: base64\r\n");
  EXPECT_EQ(m.substr(headers.size() + 2), Base64(platform::cp852::ToUtf8(body)) + "\r\n");
}

TEST(MailSession, OpenFailsWithoutSettingsAndNothingCanBeSent) {
  testsupport::TempDir dir;
  testsupport::ChangeDir cd(dir.path());
  std::string err;
  EXPECT_FALSE(orvel::EMAIL_OPEN(err));
  EXPECT_FALSE(err.empty());
  std::string body = "x";
  EXPECT_FALSE(orvel::EMAIL_SEND(err, orvel::SupportAddress(), "s", body));
  EXPECT_FALSE(orvel::EMAIL_CLOSE(err));
}

// The settings file as found: missing, there but unusable (named, and said
// why), or saved with a byte-order mark (the same settings).
TEST(MailSettings, AFileThatIsThereButCannotBeUsedIsSaidSo) {
  const std::string good = "server=smtp://127.0.0.1:25\nfrom=orvel@example.com\n";
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* says;  // nothing: the settings are read
  };
  const Case cases[] = {
      {"missing", [](const std::filesystem::path&) {}, "no mail settings"},
      {"a line too long",
       [](const std::filesystem::path& f) {
         testsupport::WriteFile(f, "server=smtp://127.0.0.1:25\n# " + std::string(70000, 'x') + "\nfrom=orvel@example.com\n");
       },
       ".\\setings\\mail.cfg cannot be used: it is larger than 65536 bytes"},
      {"a folder", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); },
       ".\\setings\\mail.cfg cannot be read"},
      {"a byte-order mark", [&](const std::filesystem::path& f) { testsupport::WriteFile(f, "\xEF\xBB\xBF" + good); },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "setings");
    c.make(dir / "setings" / "mail.cfg");
    testsupport::ChangeDir cd(dir.path());
    std::string why;
    auto s = ReadSettingsFile(".\\setings\\mail.cfg", &why);
    if (!c.says) {
      ASSERT_TRUE(s) << why;
      EXPECT_EQ(s->server, "smtp://127.0.0.1:25");
      EXPECT_EQ(s->from, "orvel@example.com");
      continue;
    }
    EXPECT_FALSE(s);
    EXPECT_EQ(why, c.says);
  }
}

// The user is told why the report was not mailed: the settings file that
// cannot be used, not "no mail settings".
TEST(MailSession, ASettingsFileThatCannotBeUsedIsNamedWhereTheUserSeesIt) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir / "setings");
  testsupport::WriteFile(dir / "setings" / "mail.cfg", "server=smtp://127.0.0.1:25" + std::string(70000, ' ') + "\n");
  testsupport::ChangeDir cd(dir.path());
  std::string err;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(orvel::EMAIL_OPEN(err));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, ".\\setings\\mail.cfg cannot be used: it is larger than 65536 bytes");
  EXPECT_NE(said.find("not mailed: " + err), std::string::npos) << said;
}

TEST(MailSession, SupportAddressIsTheBuildSetting) {
  EXPECT_EQ(orvel::SupportAddress(), WIRDAN_SUPPORT_ADDRESS);
  EXPECT_TRUE(IsPlainAddress(orvel::SupportAddress()));
}

}  // namespace
