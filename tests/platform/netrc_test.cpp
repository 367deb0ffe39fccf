/*
 * Checks how a host's login and password are found in netrc text, first on strings given to
 * NetrcLookup, then through NetrcLogin with HOME pointing at a temporary folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/mail/netrc.h"
#include "support/testsupport.h"

namespace {

using platform::smtp::NetrcLookup;

TEST(Netrc, TheHostsEntryElseTheDefault) {
  // The default stands before the mail entry, so a lookup that stopped at it would answer anon for
  // mail.example.com. The macro's body runs to the blank line, and its machine line must not count
  // as an entry. In the file the quoted password reads "p \"q\\", which gives p "q\.
  const char* netrc =
      "# mail and files\n"
      "machine files.example.com login anna password one\n"
      "default login anon password guest\n"
      "machine MAIL.example.com\n"
      "  login \"biuro firma\"\n"
      "  account ignored\n"
      "  password \"p \\\"q\\\\\"\n"
      "macdef init\n"
      "machine mail.example.com login macro password fake\n"
      "\n"
      "machine mail.example.com login second password two\n"
      "machine nologin.example.com password orphan\n";
  struct Case {
    const char* host;
    // Empty when no login is expected: nologin.example.com has an entry of its own without a
    // login, and the default does not step in for it.
    std::optional<std::pair<const char*, const char*>> login;
  } cases[] = {
      {"files.example.com", {{"anna", "one"}}},
      {"mail.example.com", {{"biuro firma", "p \"q\\"}}},  // case of names ignored, first entry wins
      {"other.example.com", {{"anon", "guest"}}},
      {"nologin.example.com", std::nullopt},
  };
  for (const auto& c : cases) {
    auto login = NetrcLookup(netrc, c.host);
    ASSERT_EQ(login.has_value(), c.login.has_value()) << c.host;
    if (!login) continue;
    EXPECT_EQ(login->user, c.login->first) << c.host;
    EXPECT_EQ(login->password, c.login->second) << c.host;
  }
}

TEST(Netrc, NothingWithoutAnEntry) {
  // In the fourth text no blank line ends the macro, so the machine line still belongs to it.
  for (const char* text : {"", "machine other login a password b\n", "login a password b\n",
                           "macdef x\nmachine mail.example.com login a password b\n",
                           "machine mail.example.com\n"}) {
    EXPECT_FALSE(NetrcLookup(text, "mail.example.com")) << text;
  }
}

TEST(Netrc, ReadFromTheUsersHomeFolder) {
  testsupport::TempDir home;
  // A copy, because setenv may invalidate the pointer getenv gave.
  std::optional<std::string> old;
  if (const char* h = std::getenv("HOME")) old = h;
  setenv("HOME", home.str().c_str(), 1);
  EXPECT_FALSE(platform::smtp::NetrcLogin("mail.example.com")) << "no file";
  testsupport::WriteFile(home / ".netrc", "machine mail.example.com login a password b\n");
  auto login = platform::smtp::NetrcLogin("mail.example.com");
  // HOME is put back before the ASSERT, which would leave the test early on failure.
  if (old) setenv("HOME", old->c_str(), 1);
  else unsetenv("HOME");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->user, "a");
  EXPECT_EQ(login->password, "b");
}

}  // namespace
