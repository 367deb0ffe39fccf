// The window settings file as the user may have edited it: the console
// window set-up reads it and must make a window of it whatever it holds.
#include <cmath>
#include <memory>
#include <string>

#include "appsys/appsys.h"
#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/window/window.h"

namespace fuzz {

int WindowSettings(const std::uint8_t* data, std::size_t size) {
  Setup();
  WriteFile("setings/main_pos.cfg", std::string_view(reinterpret_cast<const char*>(data), size));
  platform::SetDesktopSize({1280, 1024});
  AppSys();
  auto window = std::dynamic_pointer_cast<platform::ConsoleWindow>(platform::SetAppWindow());
  if (!window) Violation("no application window");
  platform::SetAppWindow(nullptr);
  platform::ResetWindowsForTests();
  return 0;
}

}  // namespace fuzz
