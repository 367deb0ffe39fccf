// Index files in the engines' formats: read whole (a compound file's orders
// one at a time, when each is first needed), written whole and replaced
// crash-safely.
#include <stdexcept>

#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/index/cdx.h"
#include "platform/index/ntx.h"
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
    Fail(kErrOpen, std::string("the index file cannot be opened"), "OrdListAdd", hostPath, osCode);
    return false;
  }
  std::int64_t size = file.Size();
  bytes.resize(static_cast<std::size_t>(size < 0 ? 0 : size));
  if (size < 0 || file.ReadAt(0, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size())) {
    Fail(kErrRead, std::string("the index file cannot be read"), "OrdListAdd", hostPath,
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

bool ReadIndexFile(const std::string& hostPath, dbe::IndexFormat format, const KeyTypeOf& keyTypeOf,
                   std::uint32_t recCount, std::vector<index::TagData>& tags, const fs::OsFile* held) {
  std::string bytes;
  if (!ReadWhole(hostPath, held, bytes)) return false;
  try {
    if (format == dbe::IndexFormat::Cdx) {
      tags = index::cdx::Parse(bytes, keyTypeOf);
    } else {
      index::TagInfo info = index::ntx::ReadHeader(bytes);
      tags.clear();
      tags.push_back(index::ntx::Parse(bytes, keyTypeOf(info)));
    }
    for (const auto& tag : tags) CheckKeys(tag, recCount);
  } catch (const std::exception& e) {
    Fail(kErrCorrupt, std::string("damaged index file: ") + e.what(), "OrdListAdd", hostPath);
    return false;
  }
  return true;
}

bool ReadIndexTags(const std::string& hostPath, const KeyTypeOf& keyTypeOf, std::vector<index::TagInfo>& tags,
                   const fs::OsFile* held) {
  std::string bytes;
  if (!ReadWhole(hostPath, held, bytes)) return false;
  try {
    tags = index::cdx::ParseTags(bytes, keyTypeOf);
  } catch (const std::exception& e) {
    Fail(kErrCorrupt, std::string("damaged index file: ") + e.what(), "OrdListAdd", hostPath);
    return false;
  }
  return true;
}

bool ReadIndexKeys(const std::string& hostPath, const std::string& name, const KeyTypeOf& keyTypeOf,
                   std::uint32_t recCount, index::TagData& tag, const fs::OsFile* held) {
  std::string bytes;
  if (!ReadWhole(hostPath, held, bytes)) return false;
  try {
    tag = index::cdx::ParseTag(bytes, name, keyTypeOf);
    CheckKeys(tag, recCount);
  } catch (const std::exception& e) {
    Fail(kErrCorrupt, std::string("damaged index file: ") + e.what(), "OrdListAdd", hostPath);
    return false;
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
  auto e = MakeError(kErrOpen, "DBFDBE", 1000 + kErrOpen,
                     os == kOsSharingViolation ? std::string("the index file is in use by another process")
                                               : std::string("the index file cannot be opened"),
                     operation, hostPath, os);
  e->canDefault = os == kOsSharingViolation && refusalMayDefault;
  e->Args = List{Value(hostPath)};
  RaiseError(e);
  return false;
}

bool WriteIndexFile(const std::string& hostPath, dbe::IndexFormat format,
                    const std::vector<index::TagData>& tags, fs::OsFile* held) {
  std::string bytes;
  try {
    if (format == dbe::IndexFormat::Cdx) bytes = index::cdx::Serialize(tags);
    else if (!tags.empty()) bytes = index::ntx::Serialize(tags.front());
  } catch (const std::exception& e) {
    Fail(kErrCreate, std::string("the index cannot be written: ") + e.what(), "OrdCreate", hostPath);
    return false;
  }
  if (held && !HoldIndexFile(hostPath, *held, "OrdCreate", false)) return false;
  fs::AtomicFileWriter w(hostPath);
  w.Write(bytes);
  if (held) w.LockNew(fs::OsFile::Lock::Exclusive);
  if (!w.Ok() || !w.Commit()) {
    Fail(kErrWrite, std::string("the index file cannot be written"), "OrdCreate", hostPath, w.OsCode());
    return false;
  }
  if (held) *held = w.TakeFile();
  return true;
}

bool WriteCompoundFile(const std::string& hostPath, const std::vector<index::TagInfo>& infos,
                       const std::function<index::TagData(std::size_t)>& build) {
  auto cannotWrite = [&](const std::exception& e) {
    Fail(kErrCreate, std::string("the index cannot be written: ") + e.what(), "OrdCreate", hostPath);
    return false;
  };
  try {
    for (const auto& info : infos) index::cdx::CheckTagInfo(info);
  } catch (const std::exception& e) {
    return cannotWrite(e);
  }
  // Not replaced under another process that holds it.
  fs::OsFile held;
  if (!HoldIndexFile(hostPath, held, "OrdCreate", false)) return false;
  fs::AtomicFileWriter w(hostPath);
  try {
    index::cdx::FileWriter writer([&](std::string_view bytes) { w.Write(bytes); },
                                  [&](std::uint32_t offset, std::string_view bytes) { w.WriteAt(offset, bytes); });
    for (std::size_t i = 0; i < infos.size() && w.Ok(); ++i) writer.Add(build(i));
    if (w.Ok()) writer.Finish();
  } catch (const std::exception& e) {
    return cannotWrite(e);
  }
  w.LockNew(fs::OsFile::Lock::Exclusive);
  if (!w.Ok() || !w.Commit()) {
    Fail(kErrWrite, std::string("the index file cannot be written"), "OrdCreate", hostPath, w.OsCode());
    return false;
  }
  return true;
}

}  // namespace platform::workarea
