// The messages of the thread's windows, answered at the run's safe points.
#include <windows.h>

#include "platform/window/host_events.h"

namespace platform {
namespace {
ULONGLONG last_poll = 0;

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Not ours to act on here: leave it for whoever runs a loop of its own.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
}  // namespace

void PollHostEvents() {
  // The tick count moves every few milliseconds; between two moves there is
  // nothing new worth a look at the queue.
  ULONGLONG now = GetTickCount64();
  if (now == last_poll) return;
  last_poll = now;
  Pump();
}

void WaitForHostEvents(int milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(milliseconds), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  last_poll = GetTickCount64();
  Pump();
}

}  // namespace platform
