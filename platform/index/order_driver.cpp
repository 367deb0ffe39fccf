// What every order driver shares: the structural file's name, the lookup by
// format, and the crash-safe replacement of a file by one the driver makes.
#include "platform/index/order_driver.h"

#include <exception>

namespace platform::index {
namespace {

// The bytes of a replacement go to the writer beside the old file.
class ReplacementSink : public FileSink {
 public:
  // Keeps only a reference, so the writer must outlive the sink; ReplaceStreamed lets the sink go
  // before it locks and commits.
  explicit ReplacementSink(fs::AtomicFileWriter& w) : w_(w) {}
  bool Ok() const override { return w_.Ok(); }
  void Append(std::string_view bytes) override { w_.Write(bytes); }
  void Overwrite(std::uint32_t offset, std::string_view bytes) override { w_.WriteAt(offset, bytes); }

 private:
  fs::AtomicFileWriter& w_;
};

// The message is copied into the result's string, because the exception ends with the catch block
// that calls this.
WriteResult Unwritable(const std::exception& e) { return {WriteOutcome::Unwritable, e.what(), 0}; }
WriteResult NotWritten(const fs::AtomicFileWriter& w) { return {WriteOutcome::NotWritten, {}, w.OsCode()}; }

}  // namespace

std::vector<TagData> OrderDriver::ReadAll(std::string_view fileBytes, const KeyTypeOf& keyTypeOf) const {
  // The source only views fileBytes, which must stay valid for the whole call. Being a PageSource,
  // it selects the virtual overload, so memory and file reads share one parser.
  BytesSource file(fileBytes);
  return ReadAll(file, keyTypeOf);
}

std::vector<TagInfo> OrderDriver::ReadOrders(std::string_view fileBytes, const KeyTypeOf& keyTypeOf) const {
  BytesSource file(fileBytes);
  return ReadOrders(file, keyTypeOf);
}

TagData OrderDriver::ReadOrder(std::string_view fileBytes, std::string_view name, const KeyTypeOf& keyTypeOf) const {
  BytesSource file(fileBytes);
  return ReadOrder(file, name, keyTypeOf);
}

std::string OrderDriver::StructuralFile(std::string_view tableStem) const {
  // The extension brings its own dot, so none is added: stem "data/cust" with extension ".cdx"
  // gives "data/cust.cdx".
  return std::string(tableStem) + std::string(Extension());
}

WriteResult OrderDriver::Replace(const std::string& hostPath, const std::vector<TagData>& tags,
                                 const std::function<bool()>& hold, fs::OsFile* newFile, int threads) const {
  std::string bytes;
  try {
    // The whole file is built in memory first, so an order that does not fit ends here, before
    // hold is called or a writer exists.
    bytes = Serialize(tags, threads);
  } catch (const std::exception& e) {
    return Unwritable(e);
  }
  if (hold && !hold()) return {WriteOutcome::Refused, {}, 0};
  fs::AtomicFileWriter w(hostPath);
  w.Write(bytes);
  if (newFile) w.LockNew(fs::OsFile::Lock::Exclusive);
  // After a failed write the commit is not even tried, so incomplete bytes never take the old
  // file's name.
  if (!w.Ok() || !w.Commit()) return NotWritten(w);
  if (newFile) *newFile = w.TakeFile();
  return {};
}

WriteResult OrderDriver::ReplaceStreamed(const std::string& hostPath, const std::vector<TagInfo>& infos,
                                         const Build& build, const std::function<bool()>& hold,
                                         int threads) const {
  try {
    // Stream makes bytes only after hold, so every description is checked up front; otherwise a
    // bad one would surface with the caller's lock already taken.
    for (const auto& info : infos) CheckOrder(info);
  } catch (const std::exception& e) {
    return Unwritable(e);
  }
  if (hold && !hold()) return {WriteOutcome::Refused, {}, 0};
  fs::AtomicFileWriter w(hostPath);
  try {
    ReplacementSink sink(w);
    // An exception from build also lands in the catch below: it returns before Commit and is
    // reported as Unwritable, not NotWritten.
    Stream(infos, build, sink, threads);
  } catch (const std::exception& e) {
    return Unwritable(e);
  }
  w.LockNew(fs::OsFile::Lock::Exclusive);
  if (!w.Ok() || !w.Commit()) return NotWritten(w);
  return {};
}

const OrderDriver& OrderDriverFor(IndexFormat format) {
  switch (format) {
    case IndexFormat::Ntx: return NtxDriver();
    case IndexFormat::Cdx: return CdxDriver();
  }
  // Reached only by a value that is none of the enumerators.
  return NtxDriver();
}

}  // namespace platform::index
