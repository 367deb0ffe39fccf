// Logins from the user's netrc file: the standard place for credentials of
// network services, outside the program's own settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mail/smtp.h"

namespace platform::smtp {

// The login that a netrc text gives for the host: the first "machine" entry
// of that host (names compared without regard to case), else the "default"
// entry, else nothing. An entry without a login name gives nothing.
// Tokens are separated by white space; a token may be quoted ("...", in which
// a backslash escapes the next character); "macdef" skips its macro up to an
// empty line.
std::optional<Login> NetrcLookup(std::string_view netrcText, std::string_view host);

// The login for the host from the user's netrc file (see NetrcFiles), or
// nothing when there is no such file or no entry for the host.
std::optional<Login> NetrcLogin(std::string_view host);

// Where the user's netrc file may be, as host paths in the order tried (the
// host's own convention; the first file that exists is read).
std::vector<std::string> NetrcFiles();

}  // namespace platform::smtp
