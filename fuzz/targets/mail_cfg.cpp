// The mail settings file as the user may have edited it: what is accepted
// must be an smtp URL and a plain sender that cannot add lines to a message.
#include <cctype>
#include <string>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "orvel_lib/mail_message.h"
#include "orvel_lib/orvel_lib.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/cp852.h"

using namespace platform::literals;

namespace fuzz {

namespace {

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

int MailSettings(const std::uint8_t* data, std::size_t size) {
  Setup();
  WriteFile("setings/mail.cfg", std::string_view(reinterpret_cast<const char*>(data), size));
  std::string why;
  auto settings = orvel::mail::ReadSettingsFile(".\\setings\\mail.cfg", &why);
  if (!settings) {
    // Refusing the settings is a proper outcome for arbitrary bytes, but EMAIL_OPEN passes this
    // reason on as its error text, so an empty one counts as a violation.
    if (why.empty()) Violation("settings refused without a reason");
    return 0;
  }
  const std::string& server = settings->server;
  if (!StartsWithNoCase(server, "smtp://") && !StartsWithNoCase(server, "smtps://"))
    Violation("server is not an smtp URL: " + server);
  for (char c : server)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F)
      Violation("server holds a blank or control byte");
  if (!orvel::mail::IsPlainAddress(settings->from)) Violation("sender is not a plain address");
  // A fixed clock makes the message depend on the input alone; weekday 5 and offset 60 give "Fri,
  // 18 Dec 2026 15:15:32 +0100".
  const platform::LocalClock clock{2026, 12, 18, 15, 15, 32, 5, 60};
  const std::string message =
      orvel::mail::Compose(settings->from, orvel::SupportAddress(), "Błąd"_cp, "Treść;raportu"_cp, clock);
  // The first blank line ends the headers. The scan below stops before it, so message[i + 1] is at
  // most the CR at end and always exists.
  const std::size_t end = message.find("\r\n\r\n");
  if (end == std::string::npos) Violation("message without a header end");
  for (std::size_t i = 0; i < end; ++i) {
    if (message[i] == '\r' && message[i + 1] != '\n') Violation("bare CR in the headers");
    if (message[i] == '\n' && (i == 0 || message[i - 1] != '\r')) Violation("bare LF in the headers");
  }
  // The sender must stand whole between "From: " and the line end; Compose writes the form with
  // angle brackets.
  if (message.find("From: <" + settings->from + ">\r\n") == std::string::npos &&
      message.find("From: " + settings->from + "\r\n") == std::string::npos)
    Violation("the sender is not one From line");
  return 0;
}

}  // namespace fuzz
