// A file back end that serves one file from memory: opening its name for
// reading reads `bytes`, which the test may change between reads, and stat
// shows it as a file of their size; every other name goes to the wrapped back
// end. For reading many variants of one file without writing each to disk.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/error/error.h"
#include "support/forwarding_vfs.h"

namespace vfstest {

class MemoryFileVfs : public ForwardingVfs {
 public:
  MemoryFileVfs(Vfs& inner, std::string path, std::string initial = {})
      : ForwardingVfs(inner), bytes(std::move(initial)), path_(std::move(path)) {}

  // The file's content.
  std::string bytes;

  std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode mode, Lock lock, int* osCode) override {
    if (path != path_) return ForwardingVfs::Open(path, mode, lock, osCode);
    if (mode != OpenMode::Read) {
      if (osCode) *osCode = platform::kOsAccessDenied;
      return nullptr;
    }
    return std::make_unique<Handle>(bytes);
  }
  bool Stat(const std::string& path, bool followLinks, FileInfo* info, int* osCode) override {
    if (path != path_) return ForwardingVfs::Stat(path, followLinks, info, osCode);
    *info = FileInfo{};
    info->kind = platform::fs::FileKind::File;
    info->size = static_cast<std::int64_t>(bytes.size());
    info->readOnly = true;
    return true;
  }

 private:
  // Reads the owner's bytes as they are at each read; anything that would
  // change the file is refused.
  class Handle final : public FileHandle {
   public:
    explicit Handle(const std::string& bytes) : bytes_(bytes) {}
    long long ReadAt(std::int64_t offset, char* buf, std::size_t n, int*) override {
      if (offset < 0 || static_cast<std::size_t>(offset) >= bytes_.size()) return 0;
      const std::size_t count = std::min(n, bytes_.size() - static_cast<std::size_t>(offset));
      std::memcpy(buf, bytes_.data() + offset, count);
      return static_cast<long long>(count);
    }
    bool WriteAt(std::int64_t, const char*, std::size_t, int* osCode) override { return Denied(osCode); }
    std::int64_t Size(int*) override { return static_cast<std::int64_t>(bytes_.size()); }
    bool Truncate(std::int64_t, int* osCode) override { return Denied(osCode); }
    bool Sync(int*) override { return true; }
    bool TakeLock(Lock, int*) override { return true; }
    bool SetOwnership(const FileInfo&, int* osCode) override { return Denied(osCode); }

   private:
    static bool Denied(int* osCode) {
      if (osCode) *osCode = platform::kOsAccessDenied;
      return false;
    }
    const std::string& bytes_;
  };

  std::string path_;
};

}  // namespace vfstest
