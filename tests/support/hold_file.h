// Holds a file for exclusive use the way another program of the host does
// (POSIX: an exclusive flock; Windows: a handle that shares nothing).
#pragma once

#include <filesystem>

namespace testsupport {

class HeldFile {
 public:
  explicit HeldFile(const std::filesystem::path& p);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool Held() const { return held_; }
  void Release();

 private:
  long long handle_ = -1;
  bool held_ = false;
};

// True when another program could use the file now as this host's programs
// share a table (POSIX: it could take an exclusive lock, given back at once;
// Windows: it could open the file for reading and writing shared with others,
// which no handle that shares nothing allows).
bool AnotherProgramCanUse(const std::filesystem::path& p);

}  // namespace testsupport
