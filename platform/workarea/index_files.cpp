// Index files as the work areas use them: read whole (the orders of a file of
// many orders one at a time, when each is first needed) and written, by the
// driver of their format; failures go to the handler naming the file.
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

// Reads through the handle with which the file is held, when it is (a host
// with share modes lets no second handle in), else through one of its own.
bool ReadWhole(const std::string& hostPath, const fs::OsFile* held, std::string& bytes) {
  int osCode = 0;
  fs::OsFile own;
  if (!held || !held->IsOpen()) {
    own = fs::OsFile::Open(hostPath, false, fs::OsFile::Lock::None, &osCode);
    held = &own;
  }
  const fs::OsFile& file = *held;
  if (!file.IsOpen()) {
    Fail(kErrOpen, Describe(Msg::IndexCannotOpen), "OrdListAdd", SystemName(hostPath), osCode);
    return false;
  }
  std::int64_t size = file.Size();
  bytes.resize(static_cast<std::size_t>(size < 0 ? 0 : size));
  if (size < 0 || file.ReadAt(0, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size())) {
    Fail(kErrRead, Describe(Msg::IndexUnreadable), "OrdListAdd", SystemName(hostPath),
         file.LastOsCode());
    return false;
  }
  return true;
}

// Keys that read well but are out of order or point past the table.
void CheckKeys(const index::TagData& tag, std::uint32_t recCount) {
  std::string problem = index::CheckReadKeys(tag, recCount);
  if (!problem.empty()) throw std::runtime_error(problem);
}

}  // namespace

namespace {

// A file the driver cannot read, or whose keys do not check.
bool Damaged(const std::string& hostPath, const std::exception& e) {
  Fail(kErrCorrupt, Describe(Msg::IndexDamaged, {e.what()}), "OrdListAdd", SystemName(hostPath));
  return false;
}

}  // namespace

bool ReadIndexFile(const std::string& hostPath, const index::OrderDriver& driver, const KeyTypeOf& keyTypeOf,
                   std::uint32_t recCount, std::vector<index::TagData>& tags, const fs::OsFile* held) {
  std::string bytes;
  if (!ReadWhole(hostPath, held, bytes)) return false;
  try {
    tags = driver.ReadAll(bytes, keyTypeOf);
    for (const auto& tag : tags) CheckKeys(tag, recCount);
  } catch (const std::exception& e) {
    return Damaged(hostPath, e);
  }
  return true;
}

bool ReadIndexTags(const std::string& hostPath, const index::OrderDriver& driver, const KeyTypeOf& keyTypeOf,
                   std::vector<index::TagInfo>& tags, const fs::OsFile* held) {
  std::string bytes;
  if (!ReadWhole(hostPath, held, bytes)) return false;
  try {
    tags = driver.ReadOrders(bytes, keyTypeOf);
  } catch (const std::exception& e) {
    return Damaged(hostPath, e);
  }
  return true;
}

bool ReadIndexKeys(const std::string& hostPath, const index::OrderDriver& driver, const std::string& name,
                   const KeyTypeOf& keyTypeOf, std::uint32_t recCount, index::TagData& tag,
                   const fs::OsFile* held) {
  std::string bytes;
  if (!ReadWhole(hostPath, held, bytes)) return false;
  try {
    tag = driver.ReadOrder(bytes, name, keyTypeOf);
    CheckKeys(tag, recCount);
  } catch (const std::exception& e) {
    return Damaged(hostPath, e);
  }
  return true;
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
