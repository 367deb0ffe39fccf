// The application-window registration.
#include "platform/console/dialogs.h"

namespace platform {
namespace {
std::shared_ptr<Object> app_window;
}

std::shared_ptr<Object> SetAppWindow() { return app_window; }

std::shared_ptr<Object> SetAppWindow(std::shared_ptr<Object> window) {
  // The old window is moved out before the slot is refilled, so its reference passes to the
  // caller.
  auto old = std::move(app_window);
  app_window = std::move(window);
  return old;
}

}  // namespace platform
