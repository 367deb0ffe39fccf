// Paths longer than the Win32 limit (MAX_PATH, 260 characters) reach the wide
// functions in their long form, "\\?\C:\..." or "\\?\UNC\server\share\...",
// which the functions take up to about 32,000 characters. The long form is
// passed on unchanged by the host: it must be absolute, separated by "\" only,
// and free of "." and ".." segments, so the conversion makes it so.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::win32 {

// Paths whose full form is this long or longer take the long form: the
// shortest limit of the wide functions (a new folder's name leaves room for
// a file name of 8.3 characters below MAX_PATH).
inline constexpr std::size_t kLongPathFrom = 248;

// The long form of a path: relative paths (also "\rest" and "C:rest") are
// made absolute against the current folder, "/" becomes "\", empty and "."
// segments go and ".." takes the segment before it away (never the drive or
// the share). A path already in the long form, or a device path ("\\.\"),
// stays as it is.
std::wstring LongPathForm(std::wstring_view path, std::wstring_view currentFolder);

// What the back end hands to the wide functions: the long form when the full
// path reaches kLongPathFrom, otherwise the path as given.
std::wstring ForWideCalls(std::wstring_view path, std::wstring_view currentFolder);

// A path without its long form's prefix ("\\?\C:\x" as "C:\x", "\\?\UNC\s\x"
// as "\\s\x"), to compare names of the same file.
std::wstring WithoutLongPrefix(std::wstring_view path);

}  // namespace platform::win32
