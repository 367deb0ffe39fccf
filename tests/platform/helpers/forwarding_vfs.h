// A file back end that hands every call to the one it wraps, with a hook
// before each call: the shape of every wrapping back end. Install it with
// ScopedVfs, which puts the previous back end back.
#pragma once

#include <map>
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

// The kinds of operation a wrapper sees.
enum class Op {
  // The first row holds calls on the back end itself, the second calls on an open file, which
  // reach the hook with the path the file was opened by.
  Open, Rename, Remove, MakeFolder, ListFolder, SyncFolder, Stat, ReadLink,
  Read, Write, Size, Truncate, Sync, TakeLock, SetOwnership,
};

// To make chosen operations fail, derive from this class and override Before. A refused call
// answers as a failed one does: false, a null handle or -1. The wrapped back end is held by
// reference and must outlive this object.
class ForwardingVfs : public Vfs {
 public:
  explicit ForwardingVfs(Vfs& inner) : inner_(inner) {}

  // Called before each operation; answering a non-zero OS code makes the
  // operation fail with it instead of reaching the wrapped back end.
  virtual int Before(Op, const std::string& /*path*/) { return 0; }

  // Goes straight through without the hook: there is no path to pass and no OS code to report a
  // refusal in.
  Capabilities Host() const override { return inner_.Host(); }

  // The inner handle is wrapped in turn; handing it out bare would let later reads and writes
  // bypass Before. When the inner open fails, the code it reported is left for the caller.
  std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode mode, Lock lock, int* osCode) override {
    if (Refused(Op::Open, path, osCode)) return nullptr;
    auto inner = inner_.Open(path, mode, lock, osCode);
    if (!inner) return nullptr;
    return std::make_unique<Handle>(*this, std::move(inner), path);
  }
  // The hook sees the old name only, so an override that watches for the new name will not notice
  // a rename to it. As in the calls below, && keeps a refused operation from reaching the inner
  // back end.
  bool Rename(const std::string& from, const std::string& to, int* osCode) override {
    return !Refused(Op::Rename, from, osCode) && inner_.Rename(from, to, osCode);
  }
  bool Remove(const std::string& path, int* osCode) override {
    return !Refused(Op::Remove, path, osCode) && inner_.Remove(path, osCode);
  }
  bool MakeFolder(const std::string& path, int* osCode) override {
    return !Refused(Op::MakeFolder, path, osCode) && inner_.MakeFolder(path, osCode);
  }
  bool ListFolder(const std::string& path, std::vector<std::string>* names, int* osCode) override {
    return !Refused(Op::ListFolder, path, osCode) && inner_.ListFolder(path, names, osCode);
  }
  bool SyncFolder(const std::string& path, int* osCode) override {
    return !Refused(Op::SyncFolder, path, osCode) && inner_.SyncFolder(path, osCode);
  }
  bool Stat(const std::string& path, bool followLinks, FileInfo* info, int* osCode) override {
    return !Refused(Op::Stat, path, osCode) && inner_.Stat(path, followLinks, info, osCode);
  }
  bool ReadLink(const std::string& path, std::string* target, int* osCode) override {
    return !Refused(Op::ReadLink, path, osCode) && inner_.ReadLink(path, target, osCode);
  }

 private:
  // Asks Before once per operation and writes osCode only on a refusal. An override answering 5
  // puts 5 in *osCode and gives true; 0 leaves osCode to the inner call. A null osCode still
  // refuses, just without the code.
  bool Refused(Op op, const std::string& path, int* osCode) {
    int code = Before(op, path);
    if (code != 0 && osCode) *osCode = code;
    return code != 0;
  }

  // Being nested, it may call the owner's private Refused. It refers back to the owner, so a
  // handle must be gone before the ForwardingVfs that opened it.
  class Handle final : public FileHandle {
   public:
    Handle(ForwardingVfs& owner, std::unique_ptr<FileHandle> inner, std::string path)
        : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}
    // A refusal is -1, as in Size, since 0 would read as a valid count of bytes.
    long long ReadAt(std::int64_t offset, char* buf, std::size_t n, int* osCode) override {
      return owner_.Refused(Op::Read, path_, osCode) ? -1 : inner_->ReadAt(offset, buf, n, osCode);
    }
    bool WriteAt(std::int64_t offset, const char* buf, std::size_t n, int* osCode) override {
      return !owner_.Refused(Op::Write, path_, osCode) && inner_->WriteAt(offset, buf, n, osCode);
    }
    std::int64_t Size(int* osCode) override {
      return owner_.Refused(Op::Size, path_, osCode) ? -1 : inner_->Size(osCode);
    }
    bool Truncate(std::int64_t size, int* osCode) override {
      return !owner_.Refused(Op::Truncate, path_, osCode) && inner_->Truncate(size, osCode);
    }
    bool Sync(int* osCode) override { return !owner_.Refused(Op::Sync, path_, osCode) && inner_->Sync(osCode); }
    bool TakeLock(Lock lock, int* osCode) override {
      return !owner_.Refused(Op::TakeLock, path_, osCode) && inner_->TakeLock(lock, osCode);
    }
    bool SetOwnership(const FileInfo& info, int* osCode) override {
      return !owner_.Refused(Op::SetOwnership, path_, osCode) && inner_->SetOwnership(info, osCode);
    }

   private:
    ForwardingVfs& owner_;
    std::unique_ptr<FileHandle> inner_;
    // A copy, because the string given to Open need not live as long as the handle.
    std::string path_;
  };

  Vfs& inner_;
};

// Installs a back end for a scope.
class ScopedVfs {
 public:
  // SetVfs answers the back end it replaces, and that is kept for the destructor. Nested scopes
  // must therefore end in reverse order, and the installed back end must outlive its scope.
  explicit ScopedVfs(Vfs& vfs) : previous_(platform::fs::SetVfs(&vfs)) {}
  ~ScopedVfs() { platform::fs::SetVfs(previous_); }
  // A copy would put the previous back end back a second time, perhaps over a newer one.
  ScopedVfs(const ScopedVfs&) = delete;
  ScopedVfs& operator=(const ScopedVfs&) = delete;

 private:
  Vfs* previous_;
};

}  // namespace vfstest
