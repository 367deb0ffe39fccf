// Order drivers: what one index file format can do, behind one interface.
//
// A driver knows its files' extension and limits, reads the order list of a
// file and the keys of one order, writes a file of orders (whole, or one
// order at a time) and replaces a file with a new one crash-safely. The work
// areas and the engines ask the driver and never look at the format itself;
// an engine combines a data component with the order component whose driver
// this is.
//
// Calls go to the driver once a file or once an order, never once a key: the
// keys travel in the flat in-memory form of keylist.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/index/keylist.h"
#include "platform/index/page_source.h"

namespace platform::index {

// The index file formats there is a driver for.
enum class IndexFormat { Ntx, Cdx };

// The key type of an order ('C', 'N', 'D' or 'L'), asked with its description
// as the file gives it; 0 means "not known" (the driver then guesses).
using KeyTypeOf = std::function<char(const TagInfo&)>;

struct OrderLimits {
  int maxKeyLen = 0;   // bytes of a key as the file stores it
  int maxNameLen = 0;  // characters of an order's name
  int maxOrders = 0;   // orders one file holds; 0 when any number
};

// How a replacement ended.
enum class WriteOutcome {
  Written,   // the new file has the name
  Unwritable,  // the orders could not be made into the file's bytes (what says
               // why: mostly what the format cannot hold); the old file stays
  Refused,     // the caller's hold was refused (the caller reported it); nothing written
  NotWritten,  // the file system failed (osCode says why); the old file stays
};

struct WriteResult {
  WriteOutcome outcome = WriteOutcome::Written;
  std::string what;
  int osCode = 0;
  bool Ok() const { return outcome == WriteOutcome::Written; }
};

// Where a file's bytes go as a driver makes them.
class FileSink {
 public:
  virtual ~FileSink() = default;
  // False once writing failed.
  virtual bool Ok() const = 0;
  virtual void Append(std::string_view bytes) = 0;
  // Changes bytes already appended, at an offset from the file's start.
  virtual void Overwrite(std::uint32_t offset, std::string_view bytes) = 0;
};

class OrderDriver {
 public:
  virtual ~OrderDriver() = default;

  virtual IndexFormat Format() const = 0;
  // The files' extension with its dot, lower case.
  virtual std::string_view Extension() const = 0;
  virtual OrderLimits Limits() const = 0;
  // True when a file holds any number of orders. Such a file's orders are
  // read one at a time when each is first needed.
  bool ManyOrdersPerFile() const { return Limits().maxOrders != 1; }
  // True when opening a table also opens its structural index: the file of
  // the table's name with this extension.
  virtual bool HasStructuralIndex() const = 0;

  // The table's structural index, for the table's path without extension.
  std::string StructuralFile(std::string_view tableStem) const;
  // The file an order goes in when no file is named: the structural index
  // where the format has one, else a file named after the order beside the
  // table.
  virtual std::string OrderFile(std::string_view tableStem, std::string_view orderName) const = 0;

  // Reading (each throws std::runtime_error, naming the format, on a file
  // that is not readable as one of its own, and lets the source's
  // PageReadFailed pass). The file's bytes are asked of the source as they
  // are needed; the forms taking bytes read them from memory.
  // Every order of the file with its keys in navigation order.
  virtual std::vector<TagData> ReadAll(PageSource& file, const KeyTypeOf& keyTypeOf) const = 0;
  // Only the orders' descriptions, in the file's order. A driver of many
  // orders a file reads no order's keys for them.
  virtual std::vector<TagInfo> ReadOrders(PageSource& file, const KeyTypeOf& keyTypeOf) const = 0;
  // One order found by its name as stored, with its keys; a file without it
  // is damaged. A driver of many orders a file reads no other order's keys.
  virtual TagData ReadOrder(PageSource& file, std::string_view name, const KeyTypeOf& keyTypeOf) const = 0;
  std::vector<TagData> ReadAll(std::string_view fileBytes, const KeyTypeOf& keyTypeOf) const;
  std::vector<TagInfo> ReadOrders(std::string_view fileBytes, const KeyTypeOf& keyTypeOf) const;
  TagData ReadOrder(std::string_view fileBytes, std::string_view name, const KeyTypeOf& keyTypeOf) const;

  // Writing (each throws std::invalid_argument for what the format cannot
  // hold).
  // The checks of an order's description that writing makes, for callers
  // that want them before the keys are built.
  virtual void CheckOrder(const TagInfo& info) const = 0;
  // The bytes of a file holding these orders, keys in navigation order. A
  // driver of one order a file takes the first (no order: an empty file).
  // `threads` (1 or more) may share the making of a large order's pages; the
  // bytes are the same on any number.
  virtual std::string Serialize(const std::vector<TagData>& tags, int threads = 1) const = 0;
  // The same file made one order at a time: build(i) gives order i with its
  // keys, which are written and let go before the next is built. The bytes go
  // to the sink as they are made; once it fails no more are made.
  using Build = std::function<TagData(std::size_t)>;
  virtual void Stream(const std::vector<TagInfo>& infos, const Build& build, FileSink& sink, int threads = 1) const = 0;

  // Replacing a file crash-safely: written beside it, flushed, renamed over
  // it and its folder flushed; until then the old file is as it was.
  // `hold`, when given, is called once the orders are known to fit the format
  // and before anything is written (the caller takes its lock there; false
  // stops the replacement). With newFile the new file is locked exclusively
  // before it takes the name and is handed over, still open and locked.
  WriteResult Replace(const std::string& hostPath, const std::vector<TagData>& tags,
                      const std::function<bool()>& hold, fs::OsFile* newFile, int threads = 1) const;
  // The same with the file made one order at a time (see Stream): the
  // descriptions are checked before `hold`, and the new file is locked
  // exclusively before it takes the name (the lock goes with the call).
  WriteResult ReplaceStreamed(const std::string& hostPath, const std::vector<TagInfo>& infos, const Build& build,
                              const std::function<bool()>& hold, int threads = 1) const;
};

const OrderDriver& NtxDriver();
const OrderDriver& CdxDriver();
const OrderDriver& OrderDriverFor(IndexFormat format);

}  // namespace platform::index
