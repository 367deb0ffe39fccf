// The SMTP conversation's pieces that do not depend on the host: replies,
// the server's extensions, the login encodings and the DATA payload. The
// transports that speak SMTP themselves build on these.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::smtp {

// One reply: its code and its lines' texts (after "250-" or "250 ").
struct Reply {
  int code = 0;
  std::vector<std::string> lines;
  // "550 no such user" (all lines joined by "; "), for error texts.
  std::string Text() const;
};

enum class ReplyStatus { Complete, NeedMore, Malformed };

// Takes the first complete reply off the front of `buffer` (lines ended by
// CR LF or LF). NeedMore leaves the buffer as it is.
ReplyStatus TakeReply(std::string& buffer, Reply& reply);

// What a server announces in its EHLO reply.
struct Extensions {
  bool starttls = false;
  bool auth = false;       // any AUTH mechanisms at all
  bool authPlain = false;  // AUTH PLAIN
  bool authLogin = false;  // AUTH LOGIN
};
Extensions ParseExtensions(const Reply& ehlo);

// The AUTH PLAIN initial response: base64 of "\0user\0password".
std::string AuthPlainResponse(std::string_view user, std::string_view password);

// The message as DATA carries it: a "." at the start of a line doubled, the
// last line ended by CR LF, then the closing ".\r\n".
std::string DataPayload(std::string_view message);

}  // namespace platform::smtp
