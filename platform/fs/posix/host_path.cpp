// Names in the system's form mapped to POSIX paths, with case-insensitive
// matching of components that do not exist as spelled.
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/value/value.h"

namespace platform {

namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The one entry of the folder that equals name without regard to case
// (ASCII and code page 852 letters); empty when none or more than one do.
std::string MatchInFolder(const std::string& folder, const std::string& name) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return {};
  const std::string wanted = Upper(name);
  std::string found;
  int matches = 0;
  while (dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (Upper(entry) == wanted) {
      found = entry;
      ++matches;
    }
  }
  ::closedir(d);
  return matches == 1 ? found : std::string{};
}

}  // namespace

std::string HostPath(std::string_view systemPath) {
  std::string path(systemPath);
  for (auto& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || Exists(path)) return path;

  // Resolve component by component; stop matching once a component is
  // missing altogether (what follows it cannot exist either).
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  std::string out;
  bool resolving = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string next = part;
    if (resolving && !part.empty() && part != "." && part != "..") {
      std::string candidate = out + part;
      if (!Exists(candidate)) {
        std::string match = MatchInFolder(out, part);
        if (match.empty())
          resolving = false;
        else
          next = match;
      }
    }
    out += next;
    if (i + 1 < parts.size()) out += '/';
  }
  return out;
}

}  // namespace platform
