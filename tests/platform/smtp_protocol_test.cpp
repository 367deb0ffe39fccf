#include <gtest/gtest.h>

#include "platform/mail/smtp_protocol.h"
#include "platform/text/base64.h"

namespace {

using namespace platform::smtp;

TEST(SmtpReply, TakesWholeRepliesOffTheFront) {
  std::string buffer = "250-mail.example.com greets you\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n354 go";
  Reply r;
  ASSERT_EQ(TakeReply(buffer, r), ReplyStatus::Complete);
  EXPECT_EQ(r.code, 250);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"mail.example.com greets you", "STARTTLS", "AUTH PLAIN"}));
  EXPECT_EQ(r.Text(), "250 mail.example.com greets you; STARTTLS; AUTH PLAIN");
  EXPECT_EQ(buffer, "354 go");
  EXPECT_EQ(TakeReply(buffer, r), ReplyStatus::NeedMore) << "a line without its end";
  EXPECT_EQ(buffer, "354 go");
  buffer += "\n220\r\n";
  ASSERT_EQ(TakeReply(buffer, r), ReplyStatus::Complete);
  EXPECT_EQ(r.code, 354);
  ASSERT_EQ(TakeReply(buffer, r), ReplyStatus::Complete);
  EXPECT_EQ(r.code, 220);
  EXPECT_EQ(r.lines, (std::vector<std::string>{""}));
  EXPECT_EQ(buffer, "");

  std::string partial = "250-first\r\n250-second\r\n";
  EXPECT_EQ(TakeReply(partial, r), ReplyStatus::NeedMore) << "the last line is still to come";
  for (const char* bad : {"OK\r\n", "25\r\n", "2500 x\r\n", "250-a\r\n251 b\r\n", "abc def\r\n"}) {
    std::string b = bad;
    EXPECT_EQ(TakeReply(b, r), ReplyStatus::Malformed) << bad;
  }
}

TEST(SmtpReply, ExtensionsOfAnEhloReply) {
  struct Case {
    std::vector<std::string> lines;
    bool starttls, auth, plain, login;
  } cases[] = {
      {{"mail.example.com", "SIZE 1000", "STARTTLS", "AUTH LOGIN PLAIN"}, true, true, true, true},
      {{"mail.example.com", "starttls", "auth  cram-md5   login"}, true, true, false, true},
      {{"mail.example.com", "AUTH XOAUTH2"}, false, true, false, false},
      {{"STARTTLS AUTH PLAIN"}, false, false, false, false},  // the greeting line names nothing
      {{"mail.example.com", "AUTHX PLAIN", "X-STARTTLS"}, false, false, false, false},
  };
  for (const auto& c : cases) {
    Reply r{250, c.lines};
    Extensions e = ParseExtensions(r);
    EXPECT_EQ(e.starttls, c.starttls) << r.Text();
    EXPECT_EQ(e.auth, c.auth) << r.Text();
    EXPECT_EQ(e.authPlain, c.plain) << r.Text();
    EXPECT_EQ(e.authLogin, c.login) << r.Text();
  }
}

TEST(SmtpData, DotsDoubledAtLineStartsAndTheEndMarked) {
  struct Case {
    const char* message;
    const char* payload;
  } cases[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {"a\r\nb", "a\r\nb\r\n.\r\n"},
      {".\r\n", "..\r\n.\r\n"},
      {"x\r\n.\r\n..y\r\nz.\r\n", "x\r\n..\r\n...y\r\nz.\r\n.\r\n"},
      {"", "\r\n.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(DataPayload(c.message), c.payload) << c.message;
}

TEST(SmtpAuth, PlainResponse) {
  EXPECT_EQ(AuthPlainResponse("wirdan", "s3cret"), platform::Base64(std::string("\0wirdan\0s3cret", 14)));
}

}  // namespace
