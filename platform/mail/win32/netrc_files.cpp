#include <cstdlib>

#include "platform/mail/netrc.h"

namespace platform::smtp {

// In %HOME%, else in %USERPROFILE%: "_netrc", then ".netrc".
std::vector<std::filesystem::path> NetrcFiles() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) home = std::getenv("USERPROFILE");
  if (!home || !*home) return {};
  std::filesystem::path folder(home);
  return {folder / "_netrc", folder / ".netrc"};
}

}  // namespace platform::smtp
