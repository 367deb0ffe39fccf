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

}  // namespace testsupport
