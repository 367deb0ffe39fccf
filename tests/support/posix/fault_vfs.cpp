/*
 * Forwards file operations to a wrapped back end while counting them, and makes a planned one
 * fail, stop halfway or end the process as a crash would. A change passes Count first, then has
 * the old state kept, then reaches the real file, and is noted last. Handles of one name share a
 * node holding the pages and size of the last flush, while names_ lists creations and renames not
 * yet flushed. Sync and SyncFolder drop that history; Crash uses what is left of it to take
 * unflushed work back.
 */
#include "support/fault_vfs.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace faulttest {

using platform::fs::FileHandle;
using platform::fs::FileInfo;
using platform::fs::Lock;
using platform::fs::OpenMode;

namespace {
// Reported when Count answers a negative number, and for a planned short write that falls on
// another kind of operation.
constexpr int kDiskFull = 112;
}

const char* LossName(Loss loss) {
  switch (loss) {
    case Loss::Nothing: return "nothing lost";
    case Loss::All: return "all unflushed lost";
    case Loss::RandomPages: return "random unflushed pages lost";
    case Loss::TornPage: return "last page torn";
  }
  return "?";
}

// The text form used for nodes_, names_ and events, so that "a/./b/" and "a/b" meet as one entry.
// It works on the text alone and resolves no links; "/" stays, and an empty path becomes ".".
std::string FaultVfs::Normal(const std::string& path) {
  std::string n = std::filesystem::path(path).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n.empty() ? "." : n;
}

// Expects a path from Normal: "a/b" gives "a", "/x" gives "/", and a bare "x" gives ".".
std::string FaultVfs::FolderOf(const std::string& normalPath) {
  std::size_t slash = normalPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : normalPath.substr(0, slash);
}

// Reads, sizes, locks and ownership go through the base's handle; writes,
// truncations and flushes keep what the disk held before them.
class FaultVfs::Handle final : public ForwardingVfs::Handle {
 public:
  Handle(FaultVfs& owner, std::unique_ptr<FileHandle> inner, std::string path, std::shared_ptr<Node> node)
      : ForwardingVfs::Handle(owner, std::move(inner), std::move(path)), owner_(owner), node_(std::move(node)) {
    // Name() is used because the path argument has been moved from by now.
    ++owner_.openHandles_[Name()];
  }
  ~Handle() override {
    // Dropping the entry at zero keeps openHandles_ to names still open, which Count copies when
    // the fault strikes.
    if (--owner_.openHandles_[Name()] == 0) owner_.openHandles_.erase(Name());
  }

  // A positive answer from Count refuses the write before anything is touched. A negative one
  // writes the first half, 5 of 10 bytes, and then still reports failure.
  bool WriteAt(std::int64_t offset, const char* buf, std::size_t n, int* osCode) override {
    int code = owner_.Count(Op::Write, Name());
    std::size_t count = n;
    if (code > 0) return Refuse(code, osCode);
    if (code < 0) count = n / 2;  // a short write: part of it reaches the disk
    // Must come before the write, which would overwrite the bytes to be kept.
    owner_.KeepBefore(*node_, Inner(), offset, static_cast<std::int64_t>(count));
    if (count > 0 && !Inner().WriteAt(offset, buf, count, osCode)) return false;
    if (count > 0) {
      owner_.lastNode_ = node_;
      // The page of the last byte written, for a torn page. Without the -1, a write of exactly one
      // page at offset 0 would name page 1 instead of 0.
      owner_.lastPage_ = (offset + static_cast<std::int64_t>(count) - 1) / kPage;
    }
    if (code < 0) return Refuse(kDiskFull, osCode);
    owner_.NoteChange(Op::Write, Name());
    return true;
  }
  bool Truncate(std::int64_t size, int* osCode) override {
    if (int code = owner_.Count(Op::Truncate, Name()); code != 0) return Refuse(code, osCode);
    int ignored = 0;
    std::int64_t now = Inner().Size(&ignored);
    // Shrinking keeps the pages about to be cut off; otherwise a length of 0 records just the
    // durable size.
    if (now > size) owner_.KeepBefore(*node_, Inner(), size, now - size);
    else owner_.KeepBefore(*node_, Inner(), now, 0);
    if (!Inner().Truncate(size, osCode)) return false;
    owner_.NoteChange(Op::Truncate, Name());
    return true;
  }
  bool Sync(int* osCode) override {
    if (int code = owner_.Count(Op::Sync, Name()); code != 0) return Refuse(code, osCode);
    if (owner_.realFlushes_ && !Inner().Sync(osCode)) return false;
    // The present content becomes the durable state. The next change takes the size anew and
    // starts a fresh set of old pages.
    node_->before.clear();
    node_->tracked = false;
    return true;
  }

 private:
  static bool Refuse(int code, int* osCode) {
    if (osCode) *osCode = code < 0 ? kDiskFull : code;
    return false;
  }

  // The destructor still uses the owner, so it must outlive its handles.
  FaultVfs& owner_;
  // Shared, so that an open handle keeps its node after the name is removed, replaced or created
  // again.
  std::shared_ptr<Node> node_;
};

FaultVfs::FaultVfs(Vfs& inner) : ForwardingVfs(inner) {}
FaultVfs::~FaultVfs() = default;

// Answers 0 to go ahead, a code to fail with, or -1 for a short write. It runs before the
// operation, so a planned crash leaves that operation undone.
int FaultVfs::Count(Op op, const std::string& path, const std::string& to) {
  if (inCrash_) return 0;
  ++count_;
  if (record_) events_.push_back(Event{op, path, to});
  if (plan_.action == Plan::Action::None) return 0;
  // The fault strikes once. Afterwards only a Fail plan that sticks refuses more, in the folder of
  // the first failure and, if the plan names a kind, for that kind.
  if (faulted_) {
    const bool again = plan_.sticks && plan_.action == Plan::Action::Fail && FolderOf(path) == failedFolder_ &&
                       (!plan_.kind || *plan_.kind == op);
    return again ? plan_.osCode : 0;
  }
  // Counted from 1, over all operations or over the planned kind alone: kind Write with at = 3
  // strikes the third write, however many other operations lie between.
  long long n = count_;
  if (plan_.kind) {
    if (*plan_.kind != op) return 0;
    n = ++countOfKind_;
  }
  if (n != plan_.at) return 0;
  // Does not return: Crash ends the process.
  if (plan_.action == Plan::Action::Crash) Crash();
  faulted_ = true;
  failedFolder_ = FolderOf(path);
  for (const auto& [open, count] : openHandles_) openAtFault_.push_back(open);
  if (plan_.action == Plan::Action::ShortWrite) return op == Op::Write ? -1 : kDiskFull;
  return plan_.osCode;
}

// Called after a change has succeeded; it shows what the code under test still altered once the
// fault had struck.
void FaultVfs::NoteChange(Op op, const std::string& path, const std::string& to) {
  if (faulted_) changesAfterFault_.push_back(Event{op, path, to});
}

std::shared_ptr<FaultVfs::Node> FaultVfs::NodeFor(const std::string& normalPath) {
  auto& slot = nodes_[normalPath];
  if (!slot) {
    slot = std::make_shared<Node>();
    slot->path = normalPath;
  }
  return slot;
}

// The first change after a flush fixes the durable size; then each page the range touches is
// copied once. A length of 0 takes the size only.
void FaultVfs::KeepBefore(Node& node, FileHandle& inner, std::int64_t offset, std::int64_t n) {
  int ignored = 0;
  if (!node.tracked) {
    node.tracked = true;
    node.durableSize = std::max<std::int64_t>(0, inner.Size(&ignored));
  }
  if (n <= 0) return;
  for (std::int64_t page = offset / kPage; page <= (offset + n - 1) / kPage; ++page) {
    // The first copy holds the flushed bytes; a later one would pick up unflushed writes.
    if (node.before.count(page)) continue;
    std::string bytes;
    const std::int64_t start = page * kPage;
    // A page starting at or past the durable size is kept as an empty string, and the last durable
    // page may be short: with one page and 10 bytes durable, page 1 keeps 10 bytes.
    if (start < node.durableSize) {
      bytes.resize(static_cast<std::size_t>(std::min(kPage, node.durableSize - start)));
      long long got = inner.ReadAt(start, bytes.data(), bytes.size(), &ignored);
      bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    }
    node.before.emplace(page, std::move(bytes));
  }
}

// Rebuilds a file as of its last flush from its present bytes and the kept pages; a file that
// cannot be opened gives an empty string.
std::string FaultVfs::DurableBytes(const std::string& normalPath) {
  int ignored = 0;
  auto file = Inner().Open(normalPath, OpenMode::Read, Lock::None, &ignored);
  if (!file) return {};
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(0, file->Size(&ignored))), '\0');
  long long got = file->ReadAt(0, bytes.data(), bytes.size(), &ignored);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  auto it = nodes_.find(normalPath);
  if (it != nodes_.end() && it->second->tracked) {
    const Node& node = *it->second;
    // Room for the old pages comes first, the cut to durable size last. If 10 durable bytes were
    // truncated to 4, this pads to 10 and the kept page then restores all 10.
    bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(node.durableSize, static_cast<std::int64_t>(bytes.size()))), '\0');
    for (const auto& [page, old] : node.before)
      if (page * kPage < static_cast<std::int64_t>(bytes.size()))
        bytes.replace(static_cast<std::size_t>(page * kPage), old.size(), old);
    bytes.resize(static_cast<std::size_t>(node.durableSize));
  }
  return bytes;
}

std::unique_ptr<FileHandle> FaultVfs::Open(const std::string& path, OpenMode mode, Lock lock, int* osCode) {
  const bool create = mode == OpenMode::CreateNew;
  if (int code = Count(Op::Open, Normal(path), create ? "create" : ""); code != 0) {
    if (osCode) *osCode = code < 0 ? kDiskFull : code;
    return nullptr;
  }
  auto inner = Inner().Open(path, mode, lock, osCode);
  if (!inner) return nullptr;
  const std::string normal = Normal(path);
  std::shared_ptr<Node> node;
  if (create) {
    node = std::make_shared<Node>();
    node->path = normal;
    node->tracked = true;  // nothing of it is on disk yet
    // Replaces any node left from an earlier file of this name, whose old pages do not belong to
    // the new one.
    nodes_[normal] = node;
    names_.push_back(NameChange{NameChange::Create, {}, normal, false, {}});
    NoteChange(Op::Open, normal, "create");
  } else {
    node = NodeFor(normal);
  }
  return std::make_unique<Handle>(*this, std::move(inner), normal, std::move(node));
}

bool FaultVfs::Rename(const std::string& from, const std::string& to, int* osCode) {
  const std::string f = Normal(from), t = Normal(to);
  if (int code = Count(Op::Rename, f, t); code != 0) {
    if (osCode) *osCode = code < 0 ? kDiskFull : code;
    return false;
  }
  NameChange change{NameChange::Rename, f, t, false, {}};
  FileInfo info;
  int ignored = 0;
  // The target's flushed content must be read now, since the rename replaces it; Crash needs it to
  // bring the old target back.
  if (Inner().Stat(t, false, &info, &ignored) && info.kind == platform::fs::FileKind::File) {
    change.targetExisted = true;
    change.targetBytes = DurableBytes(t);
  }
  if (!Inner().Rename(from, to, osCode)) return false;
  names_.push_back(std::move(change));
  // The node follows the file to its new name with its unflushed pages. Without one, the replaced
  // target's node must go, or its pages would be laid over the wrong file.
  auto it = nodes_.find(f);
  if (it != nodes_.end()) {
    auto node = it->second;
    nodes_.erase(it);
    node->path = t;
    nodes_[t] = node;
  } else {
    nodes_.erase(t);
  }
  NoteChange(Op::Rename, f, t);
  return true;
}

bool FaultVfs::Remove(const std::string& path, int* osCode) {
  if (!ForwardingVfs::Remove(path, osCode)) return false;
  const std::string n = Normal(path);
  // The removal gets no entry in names_, so Crash does not undo it.
  nodes_.erase(n);
  NoteChange(Op::Remove, n);
  return true;
}

bool FaultVfs::MakeFolder(const std::string& path, int* osCode) {
  if (!ForwardingVfs::MakeFolder(path, osCode)) return false;
  NoteChange(Op::MakeFolder, Normal(path));
  return true;
}

bool FaultVfs::SyncFolder(const std::string& path, int* osCode) {
  const std::string n = Normal(path);
  if (int code = Count(Op::SyncFolder, n); code != 0) {
    if (osCode) *osCode = code < 0 ? kDiskFull : code;
    return false;
  }
  if (realFlushes_ && !Inner().SyncFolder(path, osCode)) return false;
  // A creation is settled by flushing its folder, a rename only if both names lie in it: flushing
  // "a" settles a/t to a/x, but not a/t to b/x.
  names_.erase(std::remove_if(names_.begin(), names_.end(),
                              [&](const NameChange& c) {
                                return FolderOf(c.to) == n && (c.kind == NameChange::Create || FolderOf(c.from) == n);
                              }),
               names_.end());
  return true;
}

// Pages go back before names, because nodes_ is keyed by the present names and undoing a rename
// first would make the files unfindable here. The process then ends without running destructors.
void FaultVfs::Crash() {
  inCrash_ = true;
  // Seeded from the plan, so the same seed over the same history loses the same pages and names.
  std::mt19937 rng(plan_.seed);
  int ignored = 0;
  // Pages: what stays of each file's unflushed writes.
  for (auto& [path, node] : nodes_) {
    if (!node->tracked || plan_.loss == Loss::Nothing) continue;
    if (plan_.loss == Loss::TornPage && node != lastNode_) continue;
    auto file = Inner().Open(path, OpenMode::ReadWrite, Lock::None, &ignored);
    if (!file) continue;
    const std::int64_t size = file->Size(&ignored);
    // Set when a surviving page reaches past the durable size; cutting the file back would then
    // lose that page.
    bool keepsTail = false;
    for (const auto& [page, old] : node->before) {
      const std::int64_t start = page * kPage;
      if (start >= size) continue;
      const std::int64_t extent = std::min(kPage, size - start);
      std::int64_t from = 0;  // the part of the page that goes back to its old bytes
      if (plan_.loss == Loss::TornPage) {
        if (page != lastPage_) continue;
        // The first half keeps the new bytes: of an extent of 100, bytes 0 to 49 stay and 50 to 99
        // go back.
        from = extent / 2;
      } else if (plan_.loss == Loss::RandomPages && rng() % 2 == 0) {
        if (start + extent > node->durableSize) keepsTail = true;
        continue;
      }
      // Filled with zeros, which remain wherever the old page was shorter than the present one.
      std::string back(static_cast<std::size_t>(extent - from), '\0');
      for (std::int64_t i = from; i < extent && i < static_cast<std::int64_t>(old.size()); ++i)
        back[static_cast<std::size_t>(i - from)] = old[static_cast<std::size_t>(i)];
      file->WriteAt(start + from, back.data(), back.size(), &ignored);
    }
    const bool cut = plan_.loss == Loss::All || (plan_.loss == Loss::RandomPages && !keepsTail);
    if (cut && size != node->durableSize) file->Truncate(node->durableSize, &ignored);
  }
  // Names: those not made durable by a folder flush may be undone, the
  // latest first.
  if (Inner().Host().folderSync && (plan_.loss == Loss::All || plan_.loss == Loss::RandomPages)) {
    std::size_t undo = names_.size();
    // Any number of the latest changes, from none to all: three entries give 0 to 3.
    if (plan_.loss == Loss::RandomPages) undo = names_.empty() ? 0 : rng() % (names_.size() + 1);
    for (std::size_t k = 0; k < undo; ++k) {
      // Backwards, since later changes build on earlier ones: after creating t and renaming it to
      // x, x must become t again before t is removed.
      const NameChange& c = names_[names_.size() - 1 - k];
      if (c.kind == NameChange::Create) {
        Inner().Remove(c.to, &ignored);
        continue;
      }
      if (!Inner().Rename(c.to, c.from, &ignored)) continue;
      // Renaming back has freed the name, so the old target can be created anew.
      if (c.targetExisted) {
        if (auto file = Inner().Open(c.to, OpenMode::CreateNew, Lock::None, &ignored)) {
          file->WriteAt(0, c.targetBytes.data(), c.targetBytes.size(), &ignored);
        }
      }
    }
  }
  ::_exit(plan_.crashStatus);
}

}  // namespace faulttest
