// The report mail: one SMTP session at a time, opened from the settings file
// (see mail_message.h for its format), through the platform's mail transport.
// Credentials, when the netrc file has some for the server, go only over TLS
// (the transport refuses the session otherwise); nothing here writes them
// anywhere.
#include <memory>

#include "orvel_lib/mail_message.h"
#include "orvel_lib/orvel_lib.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/mail/netrc.h"
#include "platform/mail/smtp.h"

#ifndef WIRDAN_SUPPORT_ADDRESS
#define WIRDAN_SUPPORT_ADDRESS "pomoc@example.com"
#endif

namespace orvel {

namespace {

constexpr const char* kSettingsFile = ".\\setings\\mail.cfg";

struct Session {
  std::unique_ptr<platform::smtp::Session> smtp;
  mail::Settings settings;
};
Session session;

}  // namespace

std::string SupportAddress() { return WIRDAN_SUPPORT_ADDRESS; }

// A report that cannot go out is said where the user sees it: the log has
// been written already, and nothing reads the error text afterwards.
static bool NotMailed(const std::string& err) {
  platform::StderrNote("the error report was not mailed: " + err + "\n");
  return false;
}

bool EMAIL_OPEN(std::string& err) {
  session.smtp.reset();
  std::string why;
  auto settings = mail::ReadSettingsFile(kSettingsFile, &why);
  if (!settings) {
    err = why;
    return NotMailed(err);
  }
  auto login = platform::smtp::NetrcLogin(settings->url.host);
  session.smtp = platform::smtp::Open(settings->url, login, platform::smtp::Tls::IfOffered, err);
  if (!session.smtp) return NotMailed(err);
  session.settings = *settings;
  return true;
}

bool EMAIL_SEND(std::string& err, std::string_view to, std::string_view subject, std::string& body) {
  if (!session.smtp) {
    err = "no mail session";
    return false;
  }
  const std::string recipient(to);
  if (!mail::IsPlainAddress(recipient)) {
    err = "bad recipient address";
    return NotMailed(err);
  }
  std::string message = mail::Compose(session.settings.from, recipient, subject, body, platform::Now());
  if (!session.smtp->Send(session.settings.from, recipient, message, err)) return NotMailed(err);
  return true;
}

bool EMAIL_CLOSE(std::string& err) {
  bool wasOpen = session.smtp != nullptr;
  session.smtp.reset();
  if (!wasOpen) err = "no mail session";
  return wasOpen;
}

}  // namespace orvel
