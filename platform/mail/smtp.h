// Sending mail over SMTP: one session to one server, then one message at a
// time. The transport is the host's (libcurl on POSIX, Winsock with Schannel
// on Windows); what goes over the wire is the same on both.
//
// Credentials travel only over TLS: a session with a login either runs on a
// TLS connection (implicit TLS of smtps://, or STARTTLS that the server must
// accept) or is not opened at all. The server's certificate is always
// checked against the host's trusted roots and the server's name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::smtp {

struct Login {
  std::string user;
  std::string password;
};

// Where to send: smtp://host[:port] (port 25; STARTTLS when offered or
// required) or smtps://host[:port] (port 465; TLS from the first byte).
struct ServerUrl {
  bool implicitTls = false;
  std::string host;  // a name or an address; an IPv6 address without brackets
  int port = 0;
  std::string Text() const;  // the URL written out again, port included
};

// Reads a server URL; nothing (and the reason in `why`) when it is not
// smtp:// or smtps:// with a host, an optional port and nothing else (no
// login, path or query).
std::optional<ServerUrl> ParseServerUrl(std::string_view url, std::string* why = nullptr);

enum class Tls {
  IfOffered,  // STARTTLS when the server offers it, else plain SMTP
  Required,   // TLS or no session
};

// An open session; destroying it ends the session (QUIT) and the connection.
class Session {
 public:
  virtual ~Session() = default;
  // Sends one message: the envelope addresses (plain "local@domain") and the
  // whole message, headers and body, lines ended by CR LF. False with the
  // reason in `err` when the server did not take it.
  virtual bool Send(std::string_view from, std::string_view to, std::string_view message, std::string& err) = 0;
};

// Connects to the server, greets it and logs in when a login is given and
// the server asks for one. A login makes TLS required whatever `tls` says.
// Nothing, with the reason in `err`, when any of that fails.
std::unique_ptr<Session> Open(const ServerUrl& server, const std::optional<Login>& login, Tls tls,
                              std::string& err);

// What `err` says when a login would have to go out without TLS.
extern const char kLoginNeedsTls[];

// Tests only: one more certificate (a PEM file) taken as a trusted root, in
// addition to the host's own; empty for none, which is the default. The
// checks themselves are never switched off.
void SetExtraTrustedRootForTests(std::string pemFile);
const std::string& ExtraTrustedRootForTests();

}  // namespace platform::smtp
