// Index files as the work areas use them: read (the orders of a file of many
// orders one at a time, when each is first needed, each reading only its own
// pages) and written, by the driver of their format; failures go to the
// handler naming the file.
#include <stdexcept>

#include "platform/error/error.h"
#include "platform/error/messages.h"
#include "platform/fs/fs.h"
#include "platform/index/order_driver.h"
#include "platform/text/cp852.h"
#include "platform/workarea/area.h"

namespace platform::workarea {

using namespace platform::literals;

namespace {

// The pages of an index file as its driver asks for them, read through the
// handle with which the file is held, when it is (a host with share modes
// lets no second handle in), else through one of its own.
class IndexPages final : public index::PageSource {
 public:
  // False after the failure went to the handler.
  bool Open(const std::string& hostPath, const fs::OsFile* held) {
    int osCode = 0;
    if (!held || !held->IsOpen()) {
      own_ = fs::OsFile::Open(hostPath, false, fs::OsFile::Lock::None, &osCode);
      held = &own_;
    }
    file_ = held;
    if (!file_->IsOpen()) {
      Fail(kErrOpen, Describe(Msg::IndexCannotOpen), "OrdListAdd", SystemName(hostPath), osCode);
      return false;
    }
    const std::int64_t size = file_->Size();
    if (size < 0) return Unreadable(hostPath);
    size_ = static_cast<std::uint64_t>(size);
    return true;
  }

  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
    return file_->ReadAt(static_cast<std::int64_t>(offset), reinterpret_cast<char*>(out), n) ==
           static_cast<long long>(n);
  }

  // A read that failed, gone to the handler.
  bool Unreadable(const std::string& hostPath) const {
    Fail(kErrRead, Describe(Msg::IndexUnreadable), "OrdListAdd", SystemName(hostPath), file_->LastOsCode());
    return false;
  }

 private:
  fs::OsFile own_;
  const fs::OsFile* file_ = nullptr;
  std::uint64_t size_ = 0;
};

// Keys that read well but are out of order or point past the table.
void CheckKeys(const index::TagData& tag, std::uint32_t recCount) {
  std::string problem = index::CheckReadKeys(tag, recCount);
  if (!problem.empty()) throw std::runtime_error(problem);
}

// A file the driver cannot read, or whose keys do not check.
bool Damaged(const std::string& hostPath, const std::exception& e) {
  Fail(kErrCorrupt, Describe(Msg::IndexDamaged, {e.what()}), "OrdListAdd", SystemName(hostPath));
  return false;
}

// Opens the file and has `read` read what it needs of it; false after a
// failure went to the handler.
template <class Read>
bool ReadThrough(const std::string& hostPath, const fs::OsFile* held, Read read) {
  IndexPages pages;
  if (!pages.Open(hostPath, held)) return false;
  try {
    read(pages);
  } catch (const index::PageReadFailed&) {
    return pages.Unreadable(hostPath);
  } catch (const std::exception& e) {
    return Damaged(hostPath, e);
  }
  return true;
}

}  // namespace

bool ReadIndexFile(const std::string& hostPath, const index::OrderDriver& driver, const KeyTypeOf& keyTypeOf,
                   std::uint32_t recCount, std::vector<index::TagData>& tags, const fs::OsFile* held) {
  return ReadThrough(hostPath, held, [&](index::PageSource& pages) {
    tags = driver.ReadAll(pages, keyTypeOf);
    for (const auto& tag : tags) CheckKeys(tag, recCount);
  });
}

bool ReadIndexTags(const std::string& hostPath, const index::OrderDriver& driver, const KeyTypeOf& keyTypeOf,
                   std::vector<index::TagInfo>& tags, const fs::OsFile* held) {
  return ReadThrough(hostPath, held, [&](index::PageSource& pages) { tags = driver.ReadOrders(pages, keyTypeOf); });
}

bool ReadIndexKeys(const std::string& hostPath, const index::OrderDriver& driver, const std::string& name,
                   const KeyTypeOf& keyTypeOf, std::uint32_t recCount, index::TagData& tag,
                   const fs::OsFile* held) {
  return ReadThrough(hostPath, held, [&](index::PageSource& pages) {
    tag = driver.ReadOrder(pages, name, keyTypeOf);
    CheckKeys(tag, recCount);
  });
}

bool HoldIndexFile(const std::string& hostPath, fs::OsFile& held, const char* operation,
                   bool refusalMayDefault, int* osCode) {
  if (held.IsOpen()) return true;
  int os = 0;
  held = fs::OsFile::Open(hostPath, false, fs::OsFile::Lock::Exclusive, &os);
  // A file that is not there yet is written, and held then, by its writer.
  if (held.IsOpen() || os == kOsFileNotFound || os == kOsPathNotFound) return true;
  if (osCode) *osCode = os;
  auto e = MakeTableError(kErrOpen, Describe(os == kOsSharingViolation ? Msg::IndexInUse : Msg::IndexCannotOpen),
                          operation, SystemName(hostPath), os);
  e->canDefault = os == kOsSharingViolation && refusalMayDefault;
  e->Args = List{Value(SystemName(hostPath))};
  RaiseError(e);
  return false;
}

namespace {

// The failure of a replacement that did not happen, gone to the handler.
bool NotReplaced(const std::string& hostPath, const index::WriteResult& r) {
  switch (r.outcome) {
    case index::WriteOutcome::Written:
      return true;
    case index::WriteOutcome::Unwritable:
      Fail(kErrCreate, Describe(Msg::IndexNotBuilt, {r.what}), "OrdCreate", SystemName(hostPath));
      break;
    case index::WriteOutcome::NotWritten:
      Fail(kErrWrite, Describe(Msg::IndexUnwritable), "OrdCreate", SystemName(hostPath), r.osCode);
      break;
    case index::WriteOutcome::Refused:
      break;  // the hold's refusal went to the handler
  }
  return false;
}

}  // namespace

bool WriteIndexFile(const std::string& hostPath, const index::OrderDriver& driver,
                    const std::vector<index::TagData>& tags, fs::OsFile* held) {
  std::function<bool()> hold;
  if (held) hold = [&] { return HoldIndexFile(hostPath, *held, "OrdCreate", false); };
  return NotReplaced(hostPath, driver.Replace(hostPath, tags, hold, held, OrderBuildThreads()));
}

bool WriteIndexFileStreamed(const std::string& hostPath, const index::OrderDriver& driver,
                            const std::vector<index::TagInfo>& infos,
                            const std::function<index::TagData(std::size_t)>& build) {
  // Not replaced under another process that holds it.
  fs::OsFile held;
  auto hold = [&] { return HoldIndexFile(hostPath, held, "OrdCreate", false); };
  return NotReplaced(hostPath, driver.ReplaceStreamed(hostPath, infos, build, hold, OrderBuildThreads()));
}

}  // namespace platform::workarea
