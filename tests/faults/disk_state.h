// The disk a faulty run left, as a key that two runs share exactly when they
// left the same disk, and what the checks found on each disk a walk met.
//
// Every check of a point reads only the files the run left (their names,
// kinds, mode bits and bytes, date stamps passed over) and runs the program
// again on them: on the same disk it finds the same. So a walk checks each disk once, and a point that
// left a disk already checked has that disk's findings.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace faultrun {

class DiskStates {
 public:
  // The disk under root: every folder and file by its path relative to root,
  // with its kind, mode bits and bytes. Left out is what the checks pass over:
  // the date stamps (see WithoutStamp), and of the name of a writer's
  // temporary, in a file's name and in the notes that name it, the process
  // id, the counter and the clock (a temporary is told by its form and its
  // target).
  std::string KeyOf(const std::filesystem::path& root);

  // Notes the disk a crash at the point left. A point after look-ups only
  // must have left the disk of the point it repeats: when it did not (and
  // that point was noted), answers what differs, else "".
  std::string Left(long long at, long long repeats, const std::string& key);

  // The findings on a disk checked before, or null.
  const std::vector<std::string>* Found(const std::string& key) const;
  void Keep(const std::string& key, std::vector<std::string> found);

  std::size_t Checked() const { return found_.size(); }

 private:
  // The bytes of every file met, each once: a key names them by number.
  std::map<std::string, std::size_t> contents_;
  std::map<std::string, std::vector<std::string>> found_;
  std::map<long long, std::string> keyAt_;  // the disk each point left
};

// The text with every writer's temporary name in it by its target alone
// ("v_p.cdx.(temporary)" for "v_p.cdx.4711-7-65f3a2b1-0.tmp").
std::string WithoutProcessAndClock(const std::string& text);

}  // namespace faultrun
