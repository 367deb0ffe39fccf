/*
 * Records close and interrupt requests in two atomic flags and acts on them later, in
 * DeliverCloseRequests. That call polls the host's events first, so a request recorded by the poll
 * is seen at once. An interrupt is handled before a close.
 */
#include "platform/window/close_request.h"

#include <atomic>
#include <memory>

#include "platform/console/dialogs.h"
#include "platform/error/error.h"
#include "platform/settings/settings.h"
#include "platform/window/close_signals.h"
#include "platform/window/host_events.h"
#include "platform/window/window.h"

namespace platform {
namespace {
std::atomic<bool> close_pending{false};
std::atomic<bool> interrupt_pending{false};
bool delivering = false;

// The destructor clears the flag even when the callback throws; otherwise later requests would
// stay undelivered.
struct DeliveringScope {
  DeliveringScope() { delivering = true; }
  ~DeliveringScope() { delivering = false; }
};
}  // namespace

void RequestWindowClose() { close_pending.store(true); }
void RequestInterrupt() { interrupt_pending.store(true); }

bool CloseRequestPending() { return close_pending.load() || interrupt_pending.load(); }

void DeliverCloseRequests() {
  PollHostEvents();
  if (delivering) return;
  // Asked at every step of a navigation: a plain read answers the usual
  // case, nothing pending, without a locked exchange.
  if (!interrupt_pending.load(std::memory_order_relaxed) && !close_pending.load(std::memory_order_relaxed)) return;
  // The exchange stands first so that the request is consumed even while the cancel key is
  // disabled.
  if (interrupt_pending.exchange(false) && CancelEnabled()) {
    ErrorLevel(1);
    Quit();
  }
  if (!close_pending.exchange(false)) return;
  DeliveringScope scope;
  auto window = std::dynamic_pointer_cast<ConsoleWindow>(SetAppWindow());
  if (!window || !window->close) {
    ErrorLevel(1);
    Quit();
  }
  std::vector<Value> args;
  window->close(args);
}

void ResetCloseRequestsForTests() {
  RestoreDefaultCloseSignals();
  close_pending.store(false);
  interrupt_pending.store(false);
}

}  // namespace platform
