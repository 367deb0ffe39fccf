// A Windows program around the Windows mail transport, run under wine by the
// transport's tests: opens one session as the report mail does (the login
// from the netrc file, found where the Windows build looks for it), sends a
// message file a number of times, closes.
//
//   smtp_harness.exe URL FROM TO MESSAGE-FILE [--home DIR] [--trust PEM]
//                    [--require-tls] [--count N]
//
// Prints "sent N" and ends with 0, or prints the error text and ends with 1.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/mail/netrc.h"
#include "platform/mail/smtp.h"

namespace {

// What NetrcLogin answers, with the file read here: the platform's file layer
// is not part of this harness.
std::optional<platform::smtp::Login> NetrcLoginOf(std::string_view host) {
  for (const auto& file : platform::smtp::NetrcFiles()) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return platform::smtp::NetrcLookup(text, host);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::puts("usage: smtp_harness URL FROM TO MESSAGE-FILE [--home DIR] [--trust PEM] [--require-tls] [--count N]");
    return 2;
  }
  auto tls = platform::smtp::Tls::IfOffered;
  int count = 1;
  for (int i = 5; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--home" && i + 1 < argc) {
      _putenv_s("HOME", argv[++i]);
    } else if (option == "--trust" && i + 1 < argc) {
      platform::smtp::SetExtraTrustedRootForTests(argv[++i]);
    } else if (option == "--require-tls") {
      tls = platform::smtp::Tls::Required;
    } else if (option == "--count" && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else {
      std::printf("unknown option %s\n", option.c_str());
      return 2;
    }
  }
  std::ifstream in(argv[4], std::ios::binary);
  if (!in) {
    std::printf("cannot read %s\n", argv[4]);
    return 2;
  }
  std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::string err;
  auto server = platform::smtp::ParseServerUrl(argv[1], &err);
  if (!server) {
    std::printf("%s\n", err.c_str());
    return 1;
  }
  auto login = NetrcLoginOf(server->host);
  auto session = platform::smtp::Open(*server, login, tls, err);
  if (!session) {
    std::printf("%s\n", err.c_str());
    return 1;
  }
  for (int n = 0; n < count; ++n) {
    if (!session->Send(argv[2], argv[3], message, err)) {
      std::printf("%s\n", err.c_str());
      return 1;
    }
  }
  session.reset();
  std::printf("sent %d\n", count);
  return 0;
}
