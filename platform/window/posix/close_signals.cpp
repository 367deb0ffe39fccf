// SIGHUP and SIGTERM close the application window; SIGINT is the interrupt
// key. The handlers only record the request.
#include <signal.h>

#include "platform/window/close_request.h"
#include "platform/window/close_signals.h"

namespace platform {
namespace {
bool installed = false;

extern "C" void OnCloseSignal(int) { RequestWindowClose(); }
extern "C" void OnInterruptSignal(int) { RequestInterrupt(); }

void Handle(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocking wait wakes up and delivers the request.
  sa.sa_flags = 0;
  sigaction(sig, &sa, nullptr);
}
}  // namespace

void InstallCloseRequestSignals() {
  if (installed) return;
  installed = true;
  Handle(SIGHUP, OnCloseSignal);
  Handle(SIGTERM, OnCloseSignal);
  Handle(SIGINT, OnInterruptSignal);
}

void RestoreDefaultCloseSignals() {
  if (!installed) return;
  installed = false;
  Handle(SIGHUP, SIG_DFL);
  Handle(SIGTERM, SIG_DFL);
  Handle(SIGINT, SIG_DFL);
}

}  // namespace platform
