// The parts of a path: its folder, its file name, the name's stem and
// extension, and the joining of a folder and a name. The system writes its
// paths with "\" and takes "/" too; a host's paths are cut at that host's
// separators (SeparatorsOf). Nothing here looks at a disk.
//
// The extension is what follows the last dot of the file name, a dot in a
// folder's name does not count: "a.b\c" has none, "v_p.dbf.archive" has
// ".archive" and the stem "v_p.dbf".
#pragma once

#include <string>
#include <string_view>

namespace platform::path {

// The separators of the system's paths, the one it writes first.
inline constexpr std::string_view kSystemSeparators = "\\/";

// The separators of a host whose own separator is hostSeparator: "/" alone on
// a POSIX host, where "\" may stand in a name; both elsewhere.
constexpr std::string_view SeparatorsOf(char hostSeparator) {
  return hostSeparator == '/' ? std::string_view("/") : kSystemSeparators;
}

// The folder with its trailing separator, ready for a name to follow:
// "a\b\c.dbf" -> "a\b\", "\c.dbf" -> "\", "c.dbf" -> "".
std::string_view FolderOf(std::string_view path, std::string_view separators = kSystemSeparators);
// The folder as a name of its own, without the trailing separator, but a root
// keeps it: "a\b\c.dbf" -> "a\b", "\c.dbf" -> "\", "c:\c.dbf" -> "c:\",
// "c.dbf" -> "".
std::string_view ParentFolder(std::string_view path, std::string_view separators = kSystemSeparators);
// The same, but "." for a bare name: the folder to list or flush for a file.
std::string FolderToVisit(std::string_view path, std::string_view separators = kSystemSeparators);
// The file name: what follows the last separator ("" after a trailing one).
std::string_view BaseName(std::string_view path, std::string_view separators = kSystemSeparators);
// The file name without its extension.
std::string_view Stem(std::string_view path, std::string_view separators = kSystemSeparators);
// The extension with its dot, "" for a name without one ("." for a name that
// ends in a dot).
std::string_view Extension(std::string_view path, std::string_view separators = kSystemSeparators);
// The path without its extension, the folder kept.
std::string_view WithoutExtension(std::string_view path, std::string_view separators = kSystemSeparators);
// The path with its extension (or none) replaced by extension (dot included).
std::string ReplaceExtension(std::string_view path, std::string_view extension,
                             std::string_view separators = kSystemSeparators);
// The name in the folder: the first of the separators put between them unless
// the folder is empty or already ends with one.
std::string Join(std::string_view folder, std::string_view name, std::string_view separators = kSystemSeparators);

}  // namespace platform::path
