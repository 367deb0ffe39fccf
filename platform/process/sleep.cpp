// Pauses, which are safe points for close requests.
#include <atomic>

#include "platform/process/process.h"
#include "platform/window/close_request.h"

namespace platform {

namespace {
std::atomic<bool> sleep_enabled{true};
}

void Sleep(int hundredths) {
  // A pause is a safe point: a close request that came in is handled first,
  // and one that comes in during the pause is handled after it.
  DeliverCloseRequests();
  if (sleep_enabled.load() && hundredths > 0) HostPause(hundredths);
  DeliverCloseRequests();
}

void SetSleepEnabled(bool enabled) { sleep_enabled.store(enabled); }

}  // namespace platform
