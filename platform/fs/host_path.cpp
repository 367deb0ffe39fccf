// Names in the system's form mapped to host paths: code page 852 text to
// UTF-8 names, with case-insensitive matching of components that do not
// exist as spelled (on hosts whose names are case-sensitive); and names from
// the host back to the program's text.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/text/cp852.h"
#include "platform/value/value.h"

namespace platform {

namespace {

bool Exists(fs::Vfs& vfs, const std::string& p) {
  fs::FileInfo info;
  int code = 0;
  return vfs.Stat(p, false, &info, &code) && info.kind != fs::FileKind::Missing;
}

bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (n < 0 || i + static_cast<std::size_t>(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
    i += 1 + static_cast<std::size_t>(n);
  }
  return true;
}

// A host name as the program's text: host names are UTF-8; one that is not
// valid UTF-8 was written in code page 852 and is taken as it stands. False
// for a name with characters that code page 852 does not have.
bool EntryAsText(const std::string& entry, std::string& text) {
  if (!ValidUtf8(entry)) {
    text = entry;
    return true;
  }
  text = cp852::FromUtf8(entry);
  return cp852::ToUtf8(text) == entry;
}

// Whether the entry's text can have as many characters as a name of length
// characters: a UTF-8 entry has one a character (its bytes less the
// continuation bytes), any other one a byte. Cheap enough to pass over most
// of a large folder's entries before any of them is converted.
bool CanBeOfLength(const std::string& entry, std::size_t length) {
  if (entry.size() == length) return true;
  if (entry.size() < length) return false;
  std::size_t characters = 0;
  for (char c : entry) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return characters == length;
}

// The one entry of the folder whose name equals the text without regard to
// case (ASCII and code page 852 letters); empty when none does. Two or more
// that do are a failure naming them all: which one the name means is not
// ours to guess (systemFolder is the folder as the system named it).
std::string MatchInFolder(fs::Vfs& vfs, const std::string& folder, const std::string& systemFolder,
                          const std::string& name) {
  std::vector<std::string> entries;
  int code = 0;
  if (!vfs.ListFolder(folder.empty() ? "." : folder, &entries, &code)) {
    // A folder that is not there holds no entry; one that cannot be read is
    // a failure, not a folder without the name.
    if (code != kOsFileNotFound && code != kOsPathNotFound)
      RaiseError(MakeError(kErrOpen, "BASE", 1002, Describe(Msg::FolderUnreadable, {systemFolder}), "HostPath",
                           systemFolder, code));
    return {};
  }
  const std::string wanted = Upper(name);
  std::vector<std::string> found;
  std::string text;
  for (const std::string& entry : entries)
    if (CanBeOfLength(entry, wanted.size()) && EntryAsText(entry, text) && Upper(text) == wanted)
      found.push_back(entry);
  if (found.size() > 1) {
    std::sort(found.begin(), found.end());
    std::string names;
    List args{Value(systemFolder + name)};
    for (const std::string& entry : found) {
      EntryAsText(entry, text);
      names += (names.empty() ? "" : ", ") + systemFolder + text;
      args.push_back(Value(systemFolder + text));
    }
    auto e = MakeError(kErrOpen, "BASE", 1003,
                       Describe(Msg::NameDiffersInCaseOnly, {systemFolder + name, names}),
                       "HostPath", systemFolder + name, kOsBadName);
    e->Args = args;
    RaiseError(e);
    return {};
  }
  return found.empty() ? std::string{} : found.front();
}

// The path with each existing component in the case its folder's listing
// holds, for a host whose names ignore case (where a path as spelled opens
// the file, but is not how the host shows it). A component that is not found,
// or a folder that cannot be listed, ends the matching: the rest stays as
// spelled.
std::string InRealCase(fs::Vfs& vfs, const std::string& path, char sep) {
  std::vector<std::string> parts;
  for (std::string::size_type start = 0;;) {
    auto at = path.find(sep, start);
    parts.push_back(path.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  std::string out;
  bool resolving = true;
  std::vector<std::string> entries;
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string part = parts[i];
    // The drive or the root, "." and "..", and an empty component (a
    // separator at the end, a network name's leading pair) are kept.
    const bool root = i == 0 && (part.empty() || part.back() == ':');
    if (resolving && !root && !part.empty() && part != "." && part != "..") {
      int code = 0;
      std::string wanted;
      if (!vfs.ListFolder(out.empty() ? "." : out, &entries, &code) || !EntryAsText(part, wanted)) {
        resolving = false;
      } else {
        wanted = Upper(wanted);
        std::string found;
        int matches = 0;
        for (const std::string& entry : entries)
          if (EntryAsText(entry, text) && Upper(text) == wanted) {
            found = entry;
            ++matches;
          }
        if (matches == 1)
          part = found;
        else
          resolving = false;
      }
    }
    out += part;
    if (i + 1 < parts.size()) out += sep;
  }
  return out;
}

}  // namespace

std::string HostPath(std::string_view systemPath) {
  fs::Vfs& vfs = fs::CurrentVfs();
  const fs::Capabilities host = vfs.Host();
  const char sep = host.separator;
  // The system's names are code page 852 text; host names are UTF-8.
  std::string path = cp852::ToUtf8(systemPath);
  for (auto& c : path)
    if (c == '\\') c = sep;
  if (path.empty() || !host.caseSensitiveNames || Exists(vfs, path)) return path;

  // Resolve component by component; stop matching once a component is
  // missing altogether (what follows it cannot exist either).
  std::string system(systemPath);
  for (auto& c : system)
    if (c == '\\') c = sep;
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= system.size()) {
    auto slash = system.find(sep, start);
    if (slash == std::string::npos) slash = system.size();
    parts.push_back(system.substr(start, slash - start));
    start = slash + 1;
  }
  std::string out;
  std::string systemOut;  // the same folders as the system named them
  bool resolving = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string next = cp852::ToUtf8(part);
    if (resolving && !part.empty() && part != "." && part != "..") {
      if (!Exists(vfs, out + next)) {
        std::string match = MatchInFolder(vfs, out, systemOut, part);
        if (match.empty())
          resolving = false;
        else
          next = match;
      }
    }
    out += next;
    systemOut += part;
    if (i + 1 < parts.size()) {
      out += sep;
      systemOut += '\\';
    }
  }
  return out;
}

std::string HostNameAsText(std::string_view hostPath) {
  std::string text;
  EntryAsText(std::string(hostPath), text);
  return text;
}

std::string SystemName(std::string_view hostPath) {
  std::string text = HostNameAsText(hostPath);
  const char sep = fs::CurrentVfs().Host().separator;
  for (auto& c : text)
    if (c == sep || c == '/') c = '\\';
  return text;
}

std::string FullName(std::string_view systemPath) {
  const char sep = fs::CurrentVfs().Host().separator;
  const std::string here = std::string(".") + sep;
  std::string host = HostPath(systemPath);
  const bool absolute = (!host.empty() && host[0] == sep) || (host.size() > 1 && host[1] == ':');
  if (!absolute) {
    while (host.compare(0, here.size(), here) == 0) host.erase(0, here.size());
    host = CurrentDir() + (host.empty() ? std::string() : sep + host);
  }
  const std::string inner = sep + here;
  for (std::size_t at; (at = host.find(inner)) != std::string::npos;) host.erase(at, 2);
  // On a host that matches names itself the path is still as the system spelled it.
  if (!fs::CurrentVfs().Host().caseSensitiveNames) host = InRealCase(fs::CurrentVfs(), host, sep);
  return HostNameAsText(host);
}

}  // namespace platform
