// Building the keys of an order from its table: every record's key, then the
// sort. On one thread the keys are made record by record as the table is
// read; with more (setting kSetOrderThreads, by default the cores, at most
// four) each block of records read is cut into ranges whose keys are made at
// the same time, each into its place in the one key array, and the sort is
// shared out too.
// The table is read on the calling thread in either case, in the same reads,
// and the keys come out the same.
#include <algorithm>

#include "platform/memory/default_init.h"
#include "platform/settings/settings.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/thread/workers.h"
#include "platform/workarea/area.h"

namespace platform::workarea {

namespace {

// Records a thread is given at least: below that one thread does it all.
constexpr std::uint32_t kMinRecordsPerThread = 8192;
// Threads beyond this many are not used whatever the setting says.
constexpr int kMaxThreads = 64;
// Without the setting, the cores but no more than this many: beside a
// register of a million entries the peak memory of a pass rose from about 41
// to about 51 bytes an entry with eight threads or more, and the orders were
// built no faster than on four.
constexpr int kMaxDefaultThreads = 4;

index::KeyList BuildKeysOneByOne(dbf::Table& table, const index::TagInfo& info, const expr::Expression& key,
                                 const expr::Expression* condition) {
  const std::size_t len = static_cast<std::size_t>(info.keyLen);
  // Each key is made whole where it is added (a record the condition skips
  // adds none).
  DefaultInitVector<std::uint8_t> keys;
  DefaultInitVector<std::uint32_t> recnos;
  keys.reserve(static_cast<std::size_t>(table.RecCount()) * len);
  recnos.reserve(table.RecCount());
  table.Scan([&](std::uint32_t recno, const char* rec) {
    if (condition && !condition->EvalCondition(rec, recno)) return;
    keys.resize(keys.size() + len);
    key.BuildKey(rec, recno, keys.data() + keys.size() - len);
    recnos.push_back(recno);
  });
  return index::SortKeys(info, std::move(keys), std::move(recnos));
}

// Every record's key written straight from its bytes (the key has the fast
// form, which calls nothing of the handler's), block by block.
index::KeyList BuildKeysInRanges(dbf::Table& table, const index::TagInfo& info, const expr::Expression& key,
                                 Workers& workers) {
  const std::size_t len = static_cast<std::size_t>(info.keyLen);
  const std::size_t reclen = table.RecordLength();
  const std::size_t records = table.RecCount();
  // Left unwritten here: the keys and record numbers of each block are
  // written by the threads that make them, which also first touch their
  // memory. Blocks come one after another from the first record, so that
  // the first `seen` places are all written when they are cut to that.
  DefaultInitVector<std::uint8_t> keys(records * len);
  DefaultInitVector<std::uint32_t> recnos(records);
  std::size_t seen = 0;
  const std::size_t ranges = workers.Ranges();
  // The keys of a block are made while the next block is read.
  table.ScanBlocks([&](std::uint32_t first, std::size_t n, const char* bytes) {
    workers.Wait();
    const std::size_t at = first - 1;
    if (n == 0 || at + n > records) return;  // the end (a table grown under the scan is not expected)
    workers.Start(ranges, [&key, &keys, &recnos, bytes, at, n, ranges, reclen, len](std::size_t p) {
      const std::size_t end = Workers::RangeBegin(n, ranges, p + 1);
      for (std::size_t i = Workers::RangeBegin(n, ranges, p); i < end; ++i) {
        const auto recno = static_cast<std::uint32_t>(at + i + 1);
        key.BuildKey(bytes + i * reclen, recno, keys.data() + (at + i) * len);
        recnos[at + i] = recno;
      }
    });
    seen = at + n;
  }, true);
  keys.resize(seen * len);
  recnos.resize(seen);
  return index::SortKeys(info, std::move(keys), std::move(recnos), &workers);
}

}  // namespace

int OrderBuildThreads() {
  const Value v = Set(kSetOrderThreads);
  if (v.IsNumber() && v.number() >= 1) return static_cast<int>(std::min<double>(v.number(), kMaxThreads));
  return std::clamp(Cores(), 1, kMaxDefaultThreads);
}

index::KeyList BuildKeys(dbf::Table& table, const index::TagInfo& info, const expr::Expression& key,
                         const expr::Expression* condition) {
  const int threads = Workers::ThreadsFor(table.RecCount(), kMinRecordsPerThread, OrderBuildThreads());
  if (threads < 2 || condition || !key.HasFastKey()) return BuildKeysOneByOne(table, info, key, condition);
  Workers workers(threads);
  return BuildKeysInRanges(table, info, key, workers);
}

}  // namespace platform::workarea
