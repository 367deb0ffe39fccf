// A file back end that hands every call to the one it wraps, with a hook
// before each call: the base of every wrapping back end of the tests (the
// counting, refusing and holding ones of the platform's tests, the fault back
// end of the fault walk). Install one with ScopedVfs, which puts the previous
// back end back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/fs/vfs.h"

namespace vfstest {

using platform::fs::Capabilities;
using platform::fs::FileHandle;
using platform::fs::FileInfo;
using platform::fs::Lock;
using platform::fs::OpenMode;
using platform::fs::Vfs;

// The kinds of operation a wrapper sees: one for each call of Vfs and FileHandle.
enum class Op {
  Open, Rename, Remove, MakeFolder, ListFolder, SyncFolder, Stat, ReadLink,
  Read, Write, Size, Truncate, Sync, TakeLock, SetOwnership,
};

inline const char* OpName(Op op) {
  static const char* const names[] = {"Open", "Rename", "Remove", "MakeFolder", "ListFolder",
                                      "SyncFolder", "Stat", "ReadLink", "Read", "Write",
                                      "Size", "Truncate", "Sync", "TakeLock", "SetOwnership"};
  return names[static_cast<int>(op)];
}

class ForwardingVfs : public Vfs {
 public:
  explicit ForwardingVfs(Vfs& inner) : inner_(inner) {}

  // Called before each operation with the name the operation is reported
  // under (see NameOf); answering a non-zero OS code makes the operation fail
  // with it instead of reaching the wrapped back end.
  virtual int Before(Op, const std::string& /*path*/) { return 0; }

  Capabilities Host() const override { return inner_.Host(); }

  std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode mode, Lock lock, int* osCode) override {
    std::string name = NameOf(path);
    if (Refused(Op::Open, name, osCode)) return nullptr;
    auto inner = inner_.Open(path, mode, lock, osCode);
    if (!inner) return nullptr;
    return std::make_unique<Handle>(*this, std::move(inner), std::move(name));
  }
  bool Rename(const std::string& from, const std::string& to, int* osCode) override {
    return !Refused(Op::Rename, NameOf(from), osCode) && inner_.Rename(from, to, osCode);
  }
  bool Remove(const std::string& path, int* osCode) override {
    return !Refused(Op::Remove, NameOf(path), osCode) && inner_.Remove(path, osCode);
  }
  bool MakeFolder(const std::string& path, int* osCode) override {
    return !Refused(Op::MakeFolder, NameOf(path), osCode) && inner_.MakeFolder(path, osCode);
  }
  bool ListFolder(const std::string& path, std::vector<std::string>* names, int* osCode) override {
    return !Refused(Op::ListFolder, NameOf(path), osCode) && inner_.ListFolder(path, names, osCode);
  }
  bool SyncFolder(const std::string& path, int* osCode) override {
    return !Refused(Op::SyncFolder, NameOf(path), osCode) && inner_.SyncFolder(path, osCode);
  }
  bool Stat(const std::string& path, bool followLinks, FileInfo* info, int* osCode) override {
    return !Refused(Op::Stat, NameOf(path), osCode) && inner_.Stat(path, followLinks, info, osCode);
  }
  bool ReadLink(const std::string& path, std::string* target, int* osCode) override {
    return !Refused(Op::ReadLink, NameOf(path), osCode) && inner_.ReadLink(path, target, osCode);
  }

 protected:
  // A file the wrapped back end opened: each call goes through the owner's
  // hook under the name the file was opened by. A wrapper that does more
  // with a file derives from it.
  class Handle : public FileHandle {
   public:
    Handle(ForwardingVfs& owner, std::unique_ptr<FileHandle> inner, std::string name)
        : owner_(owner), inner_(std::move(inner)), name_(std::move(name)) {}
    long long ReadAt(std::int64_t offset, char* buf, std::size_t n, int* osCode) override {
      return owner_.Refused(Op::Read, name_, osCode) ? -1 : inner_->ReadAt(offset, buf, n, osCode);
    }
    bool WriteAt(std::int64_t offset, const char* buf, std::size_t n, int* osCode) override {
      return !owner_.Refused(Op::Write, name_, osCode) && inner_->WriteAt(offset, buf, n, osCode);
    }
    std::int64_t Size(int* osCode) override {
      return owner_.Refused(Op::Size, name_, osCode) ? -1 : inner_->Size(osCode);
    }
    bool Truncate(std::int64_t size, int* osCode) override {
      return !owner_.Refused(Op::Truncate, name_, osCode) && inner_->Truncate(size, osCode);
    }
    bool Sync(int* osCode) override { return !owner_.Refused(Op::Sync, name_, osCode) && inner_->Sync(osCode); }
    bool TakeLock(Lock lock, int* osCode) override {
      return !owner_.Refused(Op::TakeLock, name_, osCode) && inner_->TakeLock(lock, osCode);
    }
    bool SetOwnership(const FileInfo& info, int* osCode) override {
      return !owner_.Refused(Op::SetOwnership, name_, osCode) && inner_->SetOwnership(info, osCode);
    }

   protected:
    FileHandle& Inner() { return *inner_; }
    const std::string& Name() const { return name_; }

   private:
    ForwardingVfs& owner_;
    std::unique_ptr<FileHandle> inner_;
    std::string name_;
  };

  // The name an operation on path is reported under: the path as given.
  virtual std::string NameOf(const std::string& path) const { return path; }
  Vfs& Inner() const { return inner_; }
  // Asks the hook; a refusal is stored in *osCode.
  bool Refused(Op op, const std::string& name, int* osCode) {
    int code = Before(op, name);
    if (code != 0 && osCode) *osCode = code;
    return code != 0;
  }

 private:
  Vfs& inner_;
};

// Installs a back end for a scope.
class ScopedVfs {
 public:
  explicit ScopedVfs(Vfs& vfs) : previous_(platform::fs::SetVfs(&vfs)) {}
  ~ScopedVfs() { platform::fs::SetVfs(previous_); }
  ScopedVfs(const ScopedVfs&) = delete;
  ScopedVfs& operator=(const ScopedVfs&) = delete;

 private:
  Vfs* previous_;
};

}  // namespace vfstest
