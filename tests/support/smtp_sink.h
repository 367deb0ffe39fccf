// A loopback SMTP server (tests/support/smtp_sink.py, python3 with aiosmtpd)
// that stores every message and every login it receives.
#pragma once

#include <string>

#include "support/testsupport.h"

namespace testsupport {

struct SmtpSinkOptions {
  bool starttls = false;     // offer STARTTLS
  bool implicitTls = false;  // TLS from the first byte
  bool otherName = false;    // TLS with a certificate for mail.example.com, not localhost
  bool auth = false;         // offer AUTH over TLS; any login is accepted
  bool authInClear = false;  // offer AUTH on a plain connection too
  bool authRequired = false; // no mail without a login
};

class SmtpSink {
 public:
  explicit SmtpSink(SmtpSinkOptions options = {});
  ~SmtpSink();
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;
  bool Running() const { return port_ > 0; }
  int Port() const { return port_; }
  // Messages received so far (waits up to `seconds` for at least `atLeast`).
  int Count(int atLeast = 0, double seconds = 0) const;
  // Message n (from 1): "eml", "rcpt", "subject", "body", "charset", "tls".
  std::string Part(int n, const char* part) const;
  // The login attempts, one line each: "MECHANISM login password tls|plain".
  std::string Logins() const;
  // The folder the server writes into.
  const TempDir& Folder() const { return dir_; }

 private:
  TempDir dir_;
  int pid_ = -1;
  int input_ = -1;  // the server's standard input
  int port_ = 0;
};

// The test server's certificate (self-signed, for "localhost" and 127.0.0.1),
// or with `otherName` the one for mail.example.com.
std::string SmtpSinkCertificate(bool otherName = false);

// Writes ".\setings\mail.cfg" in the working folder.
void WriteMailSettings(const std::string& server, const std::string& from = "orvel@example.com");

}  // namespace testsupport

#define REQUIRE_SINK(sink) \
  if (!(sink).Running()) GTEST_SKIP() << "no python3 with aiosmtpd on this host"
