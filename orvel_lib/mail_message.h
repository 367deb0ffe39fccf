// The pieces of the report mail: its settings file and the message itself.
//
// Settings file ".\setings\mail.cfg", one "key=value" a line; blanks around
// keys and values are ignored, as are empty lines and lines starting with "#"
// or ";". Keys (not case-sensitive):
//   server = smtp://host:port  or  smtps://host:port   (required)
//   from   = sender address, e.g. orvel@example.com     (required)
// Unknown keys are ignored. The file never holds credentials (a server
// address with a login is refused): they come from the user's netrc file
// (~/.netrc on POSIX, %HOME% or %USERPROFILE%\_netrc on Windows; the
// "machine" entry of the server's host), and a session with a login runs
// only over TLS.
//
// The message goes out as UTF-8: the subject as RFC 2047 encoded words, the
// body converted from code page 852 and sent base64-encoded as
// text/plain; charset=UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/mail/smtp.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/base64.h"

namespace orvel::mail {

struct Settings {
  std::string server;  // smtp:// or smtps:// URL, as written
  platform::smtp::ServerUrl url;
  std::string from;
};

// Reads the settings from the text of a settings file; nothing when a
// required key is missing, the server is not an smtp:// or smtps:// URL of a
// host and port alone (see platform::smtp::ParseServerUrl), or the sender is
// not a plain address.
std::optional<Settings> ParseSettings(std::string_view text, std::string* why = nullptr);

// Reads the settings file (a name in the system's form) and its settings;
// nothing when the file is missing ("no mail settings"), unreadable or larger
// than kLongestSettingsFile (why names the file and says so), or its settings
// are not usable (why says which). A UTF-8 byte-order mark at its start is
// skipped.
inline constexpr long kLongestSettingsFile = 64 * 1024;
std::optional<Settings> ReadSettingsFile(std::string_view file, std::string* why = nullptr);

// A plain address "local@domain": printable ASCII without blanks, brackets,
// quotes, commas or semicolons, and exactly one "@" with text on both sides.
bool IsPlainAddress(std::string_view address);

using platform::Base64;

// The subject (code page 852) as a header value of RFC 2047 encoded words;
// control characters become blanks first.
std::string EncodeSubject(std::string_view subjectCp852);

// "Fri, 18 Dec 2026 15:15:32 +0100"
std::string DateHeader(const platform::LocalClock& clock);

// The whole message, headers and body, lines ended by CR LF. The addresses
// must be plain (IsPlainAddress).
std::string Compose(std::string_view from, std::string_view to, std::string_view subjectCp852,
                    std::string_view bodyCp852, const platform::LocalClock& clock);

}  // namespace orvel::mail
