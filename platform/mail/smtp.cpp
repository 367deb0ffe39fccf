/*
 * Turns the configured server address into host, port and TLS mode, and hands the opening of a
 * session to the host's transport. ParseServerUrl accepts one strict shape and yields a ServerUrl;
 * Open settles whether TLS is mandatory before it calls OpenOnHost. The extra test root is
 * process-wide state that the transport's certificate check reads when TLS starts, so a change
 * takes effect from the next connection on.
 */
#include "platform/mail/smtp.h"

#include <cctype>

#include "platform/mail/backend.h"

namespace platform::smtp {

const char kLoginNeedsTls[] =
    "mail login refused: the connection to the server is not encrypted (no TLS), and credentials "
    "from the netrc file are sent only over TLS; use an smtps:// server or one that offers STARTTLS";

namespace {

std::string& ExtraRoot() {
  static std::string file;
  return file;
}

bool IsHostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool IsAddressV6Char(char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }

}  // namespace

std::string ServerUrl::Text() const {
  std::string url = implicitTls ? "smtps://" : "smtp://";
  url += host.find(':') == std::string::npos ? host : "[" + host + "]";
  return url + ":" + std::to_string(port);
}

std::optional<ServerUrl> ParseServerUrl(std::string_view url, std::string* why) {
  auto fail = [&](const char* reason) -> std::optional<ServerUrl> {
    if (why) *why = reason;
    return std::nullopt;
  };
  constexpr const char* kShape = "mail.cfg: server must be smtp://host[:port] or smtps://host[:port]";
  ServerUrl server;
  std::string_view rest;
  // Compares without regard to case, but only the URL is lowered, so the scheme passed in must be
  // lower case.
  auto startsWith = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
  };
  if (startsWith("smtps://")) {
    server.implicitTls = true;
    rest = url.substr(8);
  } else if (startsWith("smtp://")) {
    rest = url.substr(7);
  } else {
    return fail(kShape);
  }
  for (char c : rest)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) return fail(kShape);
  if (rest.find('@') != std::string_view::npos)
    return fail("mail.cfg: the server address must not hold a login; logins come only from the netrc file");
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.find_first_of("/?#") != std::string_view::npos) return fail(kShape);

  std::string_view portText;
  if (!rest.empty() && rest.front() == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close == 1) return fail(kShape);
    std::string_view address = rest.substr(1, close - 1);
    for (char c : address)
      if (!IsAddressV6Char(c)) return fail(kShape);
    server.host = std::string(address);
    rest = rest.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return fail(kShape);
      portText = rest.substr(1);
      if (portText.empty()) return fail(kShape);
    }
  } else {
    // An IPv6 address without brackets does not get through: fe80::1 splits into host fe80 and
    // port text ":1", which is not a number.
    std::size_t colon = rest.find(':');
    std::string_view host = rest.substr(0, colon);
    if (host.empty()) return fail(kShape);
    for (char c : host)
      if (!IsHostNameChar(c)) return fail(kShape);
    server.host = std::string(host);
    if (colon != std::string_view::npos) {
      portText = rest.substr(colon + 1);
      if (portText.empty()) return fail(kShape);
    }
  }
  server.port = server.implicitTls ? 465 : 25;
  if (!portText.empty()) {
    // Five digits keep the sum at 99999 or less, so it cannot overflow; 70000 passes the loop and
    // fails the range check.
    if (portText.size() > 5) return fail(kShape);
    int port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return fail(kShape);
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return fail(kShape);
    server.port = port;
  }
  return server;
}

std::unique_ptr<Session> Open(const ServerUrl& server, const std::optional<Login>& login, Tls tls,
                              std::string& err) {
  // The login rule is applied here, so a transport has only one flag to obey.
  bool tlsRequired = tls == Tls::Required || login.has_value();
  return OpenOnHost(server, login, tlsRequired, err);
}

void SetExtraTrustedRootForTests(std::string pemFile) { ExtraRoot() = std::move(pemFile); }
const std::string& ExtraTrustedRootForTests() { return ExtraRoot(); }

}  // namespace platform::smtp
