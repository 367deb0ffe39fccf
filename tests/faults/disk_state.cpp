/*
 * Reduces the folder a crash left to a text key, so that equal disks can be recognised and what
 * was found on one can be looked up for the next. KeyOf writes out names, modes and contents
 * without what varies from run to run. Left compares the key of one crash with that of an earlier
 * one, and Found and Keep store findings under the key. Contents are numbered in order of first
 * sight, so keys compare only within one DiskStates object.
 */
#include "faults/disk_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "faults/fault_run.h"
#include "support/testsupport.h"

namespace faultrun {

namespace stdfs = std::filesystem;

// For example "v.dbf.12-3-ff-0.tmp" is read back as 0, ff, 3 and 12 down to the dot and becomes
// "v.dbf.(temporary)". If a part is missing, the name stays as it is.
std::string WithoutProcessAndClock(const std::string& text) {
  // Each ".pid-counter-clock-attempt.tmp" (decimal, decimal, lower-case hex,
  // decimal) becomes ".(temporary)".
  static constexpr std::string_view kEnd = ".tmp";
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto hex = [&](char c) { return digit(c) || (c >= 'a' && c <= 'f'); };
  std::string out;
  std::size_t done = 0;
  for (std::size_t end = text.find(kEnd); end != std::string::npos; end = text.find(kEnd, end + 1)) {
    // Back from the end over the four parts, the last first.
    std::size_t i = end;
    bool whole = true;
    for (int part = 3; part >= 0 && whole; --part) {
      const std::size_t stop = i;
      while (i > done && (part == 2 ? hex(text[i - 1]) : digit(text[i - 1]))) --i;
      whole = i < stop && i > done && text[i - 1] == (part == 0 ? '.' : '-');
      // At 0 this wraps, but whole is then false and i is not used again.
      --i;
    }
    if (!whole) continue;
    out.append(text, done, i - done);
    out += ".(temporary)";
    done = end + kEnd.size();
  }
  out.append(text, done, std::string::npos);
  return out;
}

std::string DiskStates::KeyOf(const stdfs::path& root) {
  std::vector<std::string> entries;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    const std::string relative = stdfs::relative(e.path(), root).generic_string();
    const std::string name = WithoutProcessAndClock(relative);
    struct stat st {};
    // lstat does not follow links, so a link is keyed by its own mode and target.
    if (::lstat(e.path().c_str(), &st) != 0) {
      entries.push_back(name + "\t(gone)");
      continue;
    }
    std::string entry = name + "\t" + std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) {
      // emplace leaves known bytes with the number they have; new ones get the current size, so
      // the first is 0.
      auto [it, added] = contents_.emplace(WithoutProcessAndClock(WithoutStamp(relative, testsupport::ReadFile(e.path()))),
                                           contents_.size());
      entry += "\t" + std::to_string(it->second);
    } else if (S_ISLNK(st.st_mode)) {
      entry += "\t" + stdfs::read_symlink(e.path()).string();
    }
    entries.push_back(std::move(entry));
  }
  // Two temporaries of one target are told apart by their bytes alone.
  std::sort(entries.begin(), entries.end());
  std::string key;
  for (const auto& entry : entries) key += entry + "\n";
  return key;
}

// Answers empty when the disks agree or there is nothing to compare: the point repeats itself, or
// the earlier one was not recorded.
std::string DiskStates::Left(long long at, long long repeats, const std::string& key) {
  keyAt_.emplace(at, key);
  const auto it = keyAt_.find(repeats);
  if (repeats == at || it == keyAt_.end() || it->second == key) return {};
  // The entries of one disk that the other lacks.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      out.push_back(text.substr(start, end - start));
    return out;
  };
  // Both lists are in order, as set_difference requires, because KeyOf sorted its entries.
  const auto was = lines(it->second), is = lines(key);
  std::vector<std::string> gone, come;
  std::set_difference(was.begin(), was.end(), is.begin(), is.end(), std::back_inserter(gone));
  std::set_difference(is.begin(), is.end(), was.begin(), was.end(), std::back_inserter(come));
  std::string what;
  // Only the name is shown, so a file whose mode or bytes changed appears twice, with - and with
  // +.
  for (const auto& g : gone) what += " -" + g.substr(0, g.find('\t'));
  for (const auto& c : come) what += " +" + c.substr(0, c.find('\t'));
  return "the disk differs from the one of the crash at " + std::to_string(repeats) +
         ", though only look-ups came between:" + what;
}

// Null means that nothing was kept for this disk. The pointer leads into found_, so a later Keep
// under the same key changes what it shows.
const std::vector<std::string>* DiskStates::Found(const std::string& key) const {
  auto it = found_.find(key);
  return it == found_.end() ? nullptr : &it->second;
}

void DiskStates::Keep(const std::string& key, std::vector<std::string> found) { found_[key] = std::move(found); }

}  // namespace faultrun
