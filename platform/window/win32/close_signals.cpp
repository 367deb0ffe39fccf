// The console's control events: Ctrl+C is the interrupt key; Ctrl+Break and
// the closing of an attached console close the application window. The
// handler only records the request. (The close button of the program's own
// window arrives through the window's messages.)
#include <windows.h>

#include "platform/window/close_request.h"
#include "platform/window/close_signals.h"

namespace platform {
namespace {
bool installed = false;

BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      RequestInterrupt();
      return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      RequestWindowClose();
      return TRUE;
    default:
      return FALSE;
  }
}
}  // namespace

void InstallCloseRequestSignals() {
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

void RestoreDefaultCloseSignals() {
  if (!installed) return;
  installed = false;
  SetConsoleCtrlHandler(OnControlEvent, FALSE);
}

}  // namespace platform
