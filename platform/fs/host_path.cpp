// Names in the system's form mapped to host paths, with case-insensitive
// matching of components that do not exist as spelled (on hosts whose names
// are case-sensitive).
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/value/value.h"

namespace platform {

namespace {

bool Exists(fs::Vfs& vfs, const std::string& p) {
  fs::FileInfo info;
  int code = 0;
  return vfs.Stat(p, false, &info, &code) && info.kind != fs::FileKind::Missing;
}

// The one entry of the folder that equals name without regard to case
// (ASCII and code page 852 letters); empty when none or more than one do.
std::string MatchInFolder(fs::Vfs& vfs, const std::string& folder, const std::string& name) {
  std::vector<std::string> entries;
  int code = 0;
  if (!vfs.ListFolder(folder.empty() ? "." : folder, &entries, &code)) return {};
  const std::string wanted = Upper(name);
  std::string found;
  int matches = 0;
  for (const std::string& entry : entries) {
    if (Upper(entry) == wanted) {
      found = entry;
      ++matches;
    }
  }
  return matches == 1 ? found : std::string{};
}

}  // namespace

std::string HostPath(std::string_view systemPath) {
  fs::Vfs& vfs = fs::CurrentVfs();
  const fs::Capabilities host = vfs.Host();
  std::string path(systemPath);
  for (auto& c : path)
    if (c == '\\') c = host.separator;
  if (path.empty() || !host.caseSensitiveNames || Exists(vfs, path)) return path;

  // Resolve component by component; stop matching once a component is
  // missing altogether (what follows it cannot exist either).
  const char sep = host.separator;
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    auto slash = path.find(sep, start);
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
      if (!Exists(vfs, candidate)) {
        std::string match = MatchInFolder(vfs, out, part);
        if (match.empty())
          resolving = false;
        else
          next = match;
      }
    }
    out += next;
    if (i + 1 < parts.size()) out += sep;
  }
  return out;
}

}  // namespace platform
