/*
 * Cuts a path into folder, name, stem and extension, and puts such pieces together again. The cuts
 * rest on two positions, where the name begins and where the extension begins, so the parts on
 * either side of one position add up to the whole path. Results of type string_view point into the
 * caller's text and last no longer than it does, while those of type std::string own their
 * characters.
 */
#include "platform/fs/system_path.h"

namespace platform::path {

namespace {

// Where the file name begins.
std::size_t NameStart(std::string_view path, std::string_view separators) {
  const std::size_t at = path.find_last_of(separators);
  return at == std::string_view::npos ? 0 : at + 1;
}

// Where the extension begins in the path, its size when there is none.
std::size_t ExtensionStart(std::string_view path, std::string_view separators) {
  const std::size_t name = NameStart(path, separators);
  const std::size_t dot = path.find_last_of('.');
  // In "a.b\c" the dot is at 1 and the name at 4, so the answer is the size, 5, and a substr from
  // there is empty.
  return dot == std::string_view::npos || dot < name ? path.size() : dot;
}

}  // namespace

std::string_view FolderOf(std::string_view path, std::string_view separators) {
  return path.substr(0, NameStart(path, separators));
}

std::string_view ParentFolder(std::string_view path, std::string_view separators) {
  const std::string_view folder = FolderOf(path, separators);
  if (folder.empty()) return folder;
  // FolderOf ends in a separator whenever it is not empty, so just one character goes.
  const std::string_view bare = folder.substr(0, folder.size() - 1);
  // A root: the separator alone, or after a drive letter.
  if (bare.empty() || (bare.size() == 2 && bare[1] == ':')) return folder;
  return bare;
}

std::string FolderToVisit(std::string_view path, std::string_view separators) {
  const std::string_view folder = ParentFolder(path, separators);
  return folder.empty() ? std::string(".") : std::string(folder);
}

std::string_view BaseName(std::string_view path, std::string_view separators) {
  return path.substr(NameStart(path, separators));
}

std::string_view Stem(std::string_view path, std::string_view separators) {
  const std::size_t name = NameStart(path, separators);
  // The extension never begins before the name, so the length cannot wrap: ".cfg" gives 0 - 0, an
  // empty stem.
  return path.substr(name, ExtensionStart(path, separators) - name);
}

std::string_view Extension(std::string_view path, std::string_view separators) {
  return path.substr(ExtensionStart(path, separators));
}

std::string_view WithoutExtension(std::string_view path, std::string_view separators) {
  return path.substr(0, ExtensionStart(path, separators));
}

std::string ReplaceExtension(std::string_view path, std::string_view extension, std::string_view separators) {
  return std::string(WithoutExtension(path, separators)) + std::string(extension);
}

std::string Join(std::string_view folder, std::string_view name, std::string_view separators) {
  std::string out(folder);
  // Needs at least one separator in the list when one has to be added.
  if (!out.empty() && separators.find(out.back()) == std::string_view::npos) out += separators.front();
  out += name;
  return out;
}

}  // namespace platform::path
