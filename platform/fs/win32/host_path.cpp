// Names in the system's form are already Windows names ("\" separates folders,
// case does not matter); a "/" is taken as a separator as well.
#include "platform/fs/fs.h"

namespace platform {

std::string HostPath(std::string_view systemPath) {
  std::string path(systemPath);
  for (auto& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace platform
