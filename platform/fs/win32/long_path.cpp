/*
 * Decides whether a path is long enough to need the long form and builds that form. ForWideCalls
 * measures first and calls LongPathForm only when the length may reach the limit; that makes the
 * path absolute, splits off its root and rebuilds the rest segment by segment. The functions work
 * on text alone: the current folder is passed in and no disk is asked.
 */
#include "platform/fs/win32/long_path.h"

#include <vector>

namespace platform::win32 {

namespace {

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

bool HasDrive(std::wstring_view p) {
  return p.size() >= 2 && p[1] == L':' && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z'));
}

bool IsUnc(std::wstring_view p) { return p.size() >= 2 && IsSep(p[0]) && IsSep(p[1]); }

bool IsPrefixed(std::wstring_view p) {
  return p.size() >= 4 && IsSep(p[0]) && IsSep(p[1]) && (p[2] == L'?' || p[2] == L'.') && IsSep(p[3]);
}

// The root of an absolute path ("C:" or "\\server\share") and the rest after it.
void SplitRoot(std::wstring_view p, std::wstring& root, std::wstring_view& rest) {
  // Without a drive the path is taken to begin with two separators, so it must be absolute.
  if (HasDrive(p)) {
    root = std::wstring(p.substr(0, 2));
    rest = p.substr(2);
    return;
  }
  // \\server\share
  std::size_t i = 2;
  // Each round skips separators and then one name, first the server and then the share, leaving i
  // just behind the share.
  for (int part = 0; part < 2; ++part) {
    while (i < p.size() && IsSep(p[i])) ++i;
    while (i < p.size() && !IsSep(p[i])) ++i;
  }
  root = L"\\\\";
  std::wstring_view head = p.substr(2, i - 2);
  bool sep = false;
  for (wchar_t c : head) {
    if (IsSep(c)) {
      // Runs of separators become one "\": "\\srv//share/x" gives the root "\\srv\share" and the
      // rest "/x".
      if (!sep) root += L'\\';
      sep = true;
    } else {
      root += c;
      sep = false;
    }
  }
  rest = p.substr(i);
}

// The absolute spelling of a path against the current folder.
std::wstring Absolute(std::wstring_view path, std::wstring_view current) {
  // "C:x" is not complete, as no separator follows the drive, and goes on to the cases below.
  if (IsUnc(path) || (HasDrive(path) && path.size() >= 3 && IsSep(path[2]))) return std::wstring(path);
  std::wstring root;
  std::wstring_view rest;
  SplitRoot(current, root, rest);
  if (!path.empty() && IsSep(path[0])) return root + std::wstring(path);  // rooted on the current drive
  if (HasDrive(path)) {
    // "C:rest": relative to the current folder when it is on that drive.
    const bool same = HasDrive(current) && (current[0] | 0x20) == (path[0] | 0x20);
    // Only one current folder is known, so with "C:\a" current, "D:x" becomes "D:\x".
    if (!same) return std::wstring(path.substr(0, 2)) + L'\\' + std::wstring(path.substr(2));
    path = path.substr(2);
  }
  std::wstring full(current);
  if (full.empty() || !IsSep(full.back())) full += L'\\';
  return full + std::wstring(path);
}

}  // namespace

std::wstring LongPathForm(std::wstring_view path, std::wstring_view currentFolder) {
  if (IsPrefixed(path)) return std::wstring(path);
  const std::wstring full = Absolute(path, currentFolder);
  std::wstring root;
  std::wstring_view rest;
  SplitRoot(full, root, rest);
  std::vector<std::wstring_view> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSep(rest[i])) ++i;
    std::size_t start = i;
    while (i < rest.size() && !IsSep(rest[i])) ++i;
    std::wstring_view part = rest.substr(start, i - start);
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      // With no segment left, ".." is dropped, so "C:\..\x" stays under "C:".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  // The two leading separators of a share root give way to the prefix: "\\srv\share" becomes
  // "\\?\UNC\srv\share".
  std::wstring out = IsUnc(root) ? L"\\\\?\\UNC\\" + root.substr(2) : L"\\\\?\\" + root;
  for (auto part : parts) {
    out += L'\\';
    out += part;
  }
  // A bare root needs its separator to name the root folder, and a trailing one in the input is
  // kept.
  if (parts.empty() || (!rest.empty() && IsSep(rest.back()))) out += L'\\';
  return out;
}

std::wstring ForWideCalls(std::wstring_view path, std::wstring_view currentFolder) {
  if (IsPrefixed(path)) return std::wstring(path);
  const bool absolute = IsUnc(path) || (HasDrive(path) && path.size() >= 3 && IsSep(path[2]));
  // A short absolute path needs no look at the current folder.
  if (absolute && path.size() < kLongPathFrom) return std::wstring(path);
  // The sum is the most the joined path can take: 146 + 100 + 1 = 247 stays as given, one more
  // character goes on to the exact measure.
  if (!absolute && path.size() + currentFolder.size() + 1 < kLongPathFrom) return std::wstring(path);
  std::wstring longForm = LongPathForm(path, currentFolder);
  // Removing "." and ".." may bring the path below the limit again, so the finished form is
  // measured, without its prefix.
  if (WithoutLongPrefix(longForm).size() < kLongPathFrom) return std::wstring(path);
  return longForm;
}

std::wstring WithoutLongPrefix(std::wstring_view path) {
  // This prefix begins with the shorter one, so it must be tested first, or "UNC\s\x" would be
  // left.
  if (path.size() >= 8 && path.substr(0, 8) == L"\\\\?\\UNC\\") return L"\\\\" + std::wstring(path.substr(8));
  if (path.size() >= 4 && path.substr(0, 4) == L"\\\\?\\") return std::wstring(path.substr(4));
  return std::wstring(path);
}

}  // namespace platform::win32
