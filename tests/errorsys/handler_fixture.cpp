#include "handler_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace errortest {

Outcome Raise(const platform::ErrorPtr& e, platform::Here here) {
  platform::AtLine(here);
  Outcome out;
  try {
    out.answer = platform::RaiseError(e);
    out.kind = Outcome::Answered;
  } catch (const platform::BreakException& b) {
    out.kind = Outcome::Broke;
    out.broke = b.value;
  } catch (const platform::QuitException& q) {
    out.kind = Outcome::Quit;
    out.status = q.status;
  }
  return out;
}

void HandlerTest::SetUp() {
  testsupport::ResetPlatform();
  platform::ResetSessionsForTests();
  platform::ConsoleResetForTests();
  platform::SetAppWindow(nullptr);
  cd_.emplace(dir_.path());
  errorsys();
}

void HandlerTest::TearDown() {
  cd_.reset();
  platform::SetAppWindow(nullptr);
  platform::ResetSessionsForTests();
  platform::ConsoleResetForTests();
  testsupport::ResetPlatform();
}

namespace {
const char* Python() {
  for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"})
    if (access(p, X_OK) == 0) return p;
  return nullptr;
}
}  // namespace

SmtpSink::SmtpSink() {
  const char* python = Python();
  if (!python) return;
  // The script lies beside this file.
  std::string script = (std::filesystem::path(__FILE__).parent_path() / "smtp_sink.py").string();
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl(python, python, script.c_str(), dir_.str().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  pid_ = pid;
  FILE* in = fdopen(fds[0], "r");
  int port = 0;
  if (in && std::fscanf(in, "%d", &port) == 1) port_ = port;
  if (in) std::fclose(in);
}

SmtpSink::~SmtpSink() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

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
  return testsupport::ReadFile(dir_ / (std::to_string(n) + "." + part));
}

void WriteMailSettings(const std::string& server, const std::string& from) {
  std::filesystem::create_directories("setings");
  testsupport::WriteFile("setings/mail.cfg", "# report mail\nserver = " + server + "\nfrom = " + from + "\n");
}

}  // namespace errortest
