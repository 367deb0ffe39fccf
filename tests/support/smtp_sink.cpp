#include "support/smtp_sink.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace testsupport {

#ifndef _WIN32
namespace {
const char* Python() {
  for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"})
    if (access(p, X_OK) == 0) return p;
  return nullptr;
}
}  // namespace
#endif

std::string SmtpSinkCertificate(bool otherName) {
  return Fixture(otherName ? "mail/other-name.cert.pem" : "mail/localhost.cert.pem").string();
}

#ifdef _WIN32
// The loopback server is a python3 program of the Linux host; a test program
// under wine does not start it (the mail tests then skip).
SmtpSink::SmtpSink(SmtpSinkOptions) {}
SmtpSink::~SmtpSink() {}
#else

SmtpSink::SmtpSink(SmtpSinkOptions options) {
  const char* python = Python();
  if (!python) return;
  // The script lies beside this file.
  std::string script = (std::filesystem::path(__FILE__).parent_path() / "smtp_sink.py").string();
  std::string cert = SmtpSinkCertificate(options.otherName);
  std::string key = Fixture(options.otherName ? "mail/other-name.key.pem" : "mail/localhost.key.pem").string();
  std::vector<std::string> args = {python, script, dir_.str()};
  if (options.starttls) args.insert(args.end(), {"--starttls", cert, key});
  if (options.implicitTls) args.insert(args.end(), {"--tls", cert, key});
  if (options.auth) args.push_back("--auth");
  if (options.authInClear) args.push_back("--auth-in-clear");
  if (options.authRequired) args.push_back("--auth-required");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The server's input stays open as long as this process holds it: should
  // the test die, the server sees its input end and stops.
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], 0);
    dup2(fds[1], 1);
    // The server's own complaints (a refused handshake) go to its folder.
    int log = open((dir_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) dup2(log, 2);
    close(fds[0]);
    close(fds[1]);
    execv(python, argv.data());
    _exit(127);
  }
  close(fds[1]);
  close(input[0]);
  input_ = input[1];
  pid_ = pid;
  FILE* in = fdopen(fds[0], "r");
  int port = 0;
  if (in && std::fscanf(in, "%d", &port) == 1) port_ = port;
  if (in) std::fclose(in);
}

SmtpSink::~SmtpSink() {
  if (input_ >= 0) close(input_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}
#endif

int SmtpSink::Count(int atLeast, double seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int n = 0;
    while (std::filesystem::exists(dir_ / (std::to_string(n + 1) + ".eml"))) ++n;
    if (n >= atLeast || std::chrono::steady_clock::now() >= deadline) return n;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string SmtpSink::Part(int n, const char* part) const {
  return ReadFile(dir_ / (std::to_string(n) + "." + part));
}

std::string SmtpSink::Logins() const {
  auto log = dir_ / "auth.log";
  return std::filesystem::exists(log) ? ReadFile(log) : std::string();
}

void WriteMailSettings(const std::string& server, const std::string& from) {
  std::filesystem::create_directories("setings");
  WriteFile("setings/mail.cfg", "# report mail\nserver = " + server + "\nfrom = " + from + "\n");
}

}  // namespace testsupport
