#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/mail/netrc.h"

namespace platform::smtp {

// $HOME/.netrc, or .netrc in the account's home folder when HOME is unset.
std::vector<std::string> NetrcFiles() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
  }
  if (!home || !*home) return {};
  std::string folder = home;
  if (folder.back() != '/') folder += '/';
  return {folder + ".netrc"};
}

}  // namespace platform::smtp
