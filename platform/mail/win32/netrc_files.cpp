#include <cstdlib>

#include "platform/mail/netrc.h"

namespace platform::smtp {

// In %HOME%, else in %USERPROFILE%: "_netrc", then ".netrc".
std::vector<std::string> NetrcFiles() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) home = std::getenv("USERPROFILE");
  if (!home || !*home) return {};
  std::string folder = home;
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return {folder + "_netrc", folder + ".netrc"};
}

}  // namespace platform::smtp
