// A file back end for proving the system against faults. It wraps the real
// one, counts every operation, records what was done, and by a plan set from
// the test makes the Nth operation (of one kind, or of any) fail with a chosen
// OS code or a short write, or "crashes" the process there.
//
// The crash stands for a power loss: the back end keeps, for every file, the
// bytes that were on disk before each page written since the file's last
// flush, and the names created or renamed since their folder's last flush. At
// the crash it puts back on the real disk what a power loss could leave
// (every unflushed page lost, a random part of them, a torn last page, or
// nothing lost at all: a process that died with the OS still up), undoes the
// names not yet made durable where the host needs folder flushes, and ends the
// process with _exit: no destructor, no clean-up. Run the crashing code in a
// forked child and look at the files from the parent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/forwarding_vfs.h"

namespace faulttest {

using vfstest::Op;
using vfstest::OpName;

// What a power loss leaves of the writes that were not flushed.
enum class Loss {
  Nothing,      // the process died, the OS kept everything
  All,          // every unflushed page and every unflushed name is gone
  RandomPages,  // a random part of the unflushed pages and of the latest names
  TornPage,     // everything kept but the last page written, torn halfway
};
const char* LossName(Loss loss);

struct Plan {
  enum class Action { None, Fail, ShortWrite, Crash };
  Action action = Action::None;
  // The operation the plan acts at, counted from 1 over the operations of
  // `kind` (every kind when not given).
  long long at = 0;
  std::optional<Op> kind;
  int osCode = 0;            // for Fail and ShortWrite
  Loss loss = Loss::All;     // for Crash
  unsigned seed = 1;         // for Loss::RandomPages
  int crashStatus = 86;      // the exit status of the crashed process
  // Fail: every later operation of the kind on a file of the folder failed at
  // fails too (a share or disk that stays unwritable), else only the one
  // operation fails.
  bool sticks = false;
};

// One operation as the back end saw it.
struct Event {
  Op op;
  std::string path;  // normalised
  std::string to;    // Rename: the new name; Open: "create" for a new file
};

// Whether an operation can change what lies on disk or what a power loss
// leaves of it (a flush makes pages and names durable). A crash at the
// operation after one that cannot leaves the same disk as a crash at the
// operation itself: the walk visits every point after a change and only some
// of those after a look. The switch has no default: an operation added to the
// list does not compile until it is classified here.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
inline bool ChangesDisk(Op op, bool creates) {
  switch (op) {
    case Op::Open: return creates;  // an existing file opened changes nothing
    case Op::Rename:
    case Op::Remove:
    case Op::MakeFolder:
    case Op::SyncFolder:
    case Op::Write:
    case Op::Truncate:
    case Op::Sync:
    case Op::SetOwnership:  // owner, group and mode bits
      return true;
    case Op::ListFolder:
    case Op::Stat:
    case Op::ReadLink:
    case Op::Read:
    case Op::Size:
    case Op::TakeLock:  // a lock is held by the process, not kept on disk
      return false;
  }
  return true;
}
#pragma GCC diagnostic pop
inline bool ChangesDisk(const Event& e) { return ChangesDisk(e.op, e.to == "create"); }

class FaultVfs : public vfstest::ForwardingVfs {
 public:
  static constexpr std::int64_t kPage = 4096;

  explicit FaultVfs(platform::fs::Vfs& inner);
  ~FaultVfs() override;

  void SetPlan(const Plan& plan) { plan_ = plan; }
  // Operations seen so far (all kinds).
  long long Operations() const { return count_; }
  // True once the plan's failure was given.
  bool Faulted() const { return faulted_; }
  // Flushes reach the real disk only when asked for: what is durable is the
  // back end's own account, and real flushes only make a walk slow.
  void RealFlushes(bool on) { realFlushes_ = on; }
  // Every operation, in order, when recording was asked for.
  void Record(bool on) { record_ = on; }
  const std::vector<Event>& Events() const { return events_; }
  // Operations after the planned failure that changed the disk (writes,
  // truncations, creations, renames, removals, new folders).
  const std::vector<Event>& ChangesAfterFault() const { return changesAfterFault_; }
  // The files that were open when the planned failure was given.
  const std::vector<std::string>& OpenAtFault() const { return openAtFault_; }

  // A path as the back end keys it: lexically normal, "." for the current folder.
  static std::string Normal(const std::string& path);
  static std::string FolderOf(const std::string& normalPath);

  // Every operation is counted here, under its normal path; listing, stat
  // and link reading are otherwise forwarded as they are.
  int Before(Op op, const std::string& path) override { return Count(op, path); }
  std::unique_ptr<platform::fs::FileHandle> Open(const std::string& path, platform::fs::OpenMode mode,
                                                 platform::fs::Lock lock, int* osCode) override;
  bool Rename(const std::string& from, const std::string& to, int* osCode) override;
  bool Remove(const std::string& path, int* osCode) override;
  bool MakeFolder(const std::string& path, int* osCode) override;
  bool SyncFolder(const std::string& path, int* osCode) override;

 protected:
  std::string NameOf(const std::string& path) const override { return Normal(path); }

 private:
  class Handle;
  friend class Handle;

  // What the disk held of a file before its unflushed writes.
  struct Node {
    std::string path;
    bool tracked = false;             // unflushed changes exist
    std::int64_t durableSize = 0;
    std::map<std::int64_t, std::string> before;  // page number -> bytes on disk before
  };
  // A name change not yet made durable by a folder flush.
  struct NameChange {
    enum Kind { Create, Rename } kind;
    std::string from, to;           // Create: to
    bool targetExisted = false;     // Rename over an existing file
    std::string targetBytes;        // its durable bytes
  };

  // Counts the operation and answers what the plan makes of it: 0 to go on,
  // an OS code to fail, -1 for a short write. Crashes when planned.
  int Count(Op op, const std::string& path, const std::string& to = {});
  void NoteChange(Op op, const std::string& path, const std::string& to = {});
  std::shared_ptr<Node> NodeFor(const std::string& normalPath);
  // Keeps what the disk held of the pages [offset, offset+n) before a write.
  void KeepBefore(Node& node, platform::fs::FileHandle& inner, std::int64_t offset, std::int64_t n);
  std::string DurableBytes(const std::string& normalPath);
  [[noreturn]] void Crash();

  Plan plan_;
  long long count_ = 0;
  long long countOfKind_ = 0;
  bool faulted_ = false;
  std::string failedFolder_;  // the folder of the file the planned failure was given at
  bool record_ = false;
  bool realFlushes_ = false;
  bool inCrash_ = false;
  std::vector<Event> events_;
  std::vector<Event> changesAfterFault_;
  std::vector<std::string> openAtFault_;
  std::map<std::string, int> openHandles_;  // live handles by path
  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::vector<NameChange> names_;
  // The last page written: its node and page number.
  std::shared_ptr<Node> lastNode_;
  std::int64_t lastPage_ = -1;
};

}  // namespace faulttest
