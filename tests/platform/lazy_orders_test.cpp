// Orders of a compound index read their keys only when they are first used:
// opening the table reads the tag list alone, an order nobody uses is never
// read, and an order whose keys turn out damaged when it is first used is
// reported and rebuilt from the table. Reading an order reads its own pages
// of the file: the open reads the directory and the orders' headers alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "platform/error/error.h"
#include "platform/index/cdx.h"
#include "platform/workarea/workarea.h"
#include "support/forwarding_vfs.h"
#include "support/testsupport.h"
#include "workarea_support.h"

namespace {

using namespace platform;

// Every record in the order once, keys ascending (numbers), equal keys by record number.
void ExpectNumericOrder(const std::string& order, const std::string& field) {
  SCOPED_TRACE(order);
  ASSERT_TRUE(OrdSetFocus(order));
  std::vector<std::uint32_t> seen;
  double prevKey = -1;
  std::uint32_t prevRec = 0;
  for (DbGoTop(); !Eof(); DbSkip()) {
    const double key = FieldGet(field).number();
    if (!seen.empty()) {
      ASSERT_TRUE(prevKey < key || (prevKey == key && prevRec < RecNo())) << "record " << RecNo();
    }
    prevKey = key;
    prevRec = RecNo();
    seen.push_back(RecNo());
  }
  EXPECT_EQ(seen.size(), LastRec());
}

class LazyOrders : public wa_test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    ASSERT_TRUE(DbeLoad("FOXDBE") && DbeLoad("CDXDBE") && DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
    DbeSetDefault("FOXCDX");
    std::vector<wa_test::Row> rows;
    for (int i = 1; i <= 2000; ++i) rows.push_back({{(i * 37) % 2000 + 1, (i * 11) % 97}});
    wa_test::MakeTable(Path("t.dbf"), {{"A", 'N', 8, 0}, {"B", 'N', 8, 0}}, rows);
    RebuildStructuralIndex(Path("t"), {{"a", "a"}, {"b", "b"}});
  }

  // The first order's root node (its header is the first after the
  // directory) gets attributes no node has. Answers the damaged file.
  std::string DamageFirstOrderRoot() {
    std::string file = testsupport::ReadFile(Path("t.cdx"));
    const std::size_t root = platform::bytes::Le32(file, 0x600);
    file[root] = 0x12;
    testsupport::WriteFile(Path("t.cdx"), file);
    return file;
  }
};

TEST_F(LazyOrders, ADamagedOrderIsFoundWhenUsedAndRebuilt) {
  DamageFirstOrderRoot();

  wa_test::Failures failures(Value(false));
  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  EXPECT_TRUE(failures.codes.empty()) << "the keys are not read at the open";
  ExpectNumericOrder("b", "b");
  EXPECT_TRUE(failures.codes.empty()) << "the sound order is read alone";
  ExpectNumericOrder("a", "a");
  ASSERT_EQ(failures.codes, std::vector<int>{kErrCorrupt});
  DbCloseArea();

  // The rebuilt order went to the file with the other one.
  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  ExpectNumericOrder("a", "a");
  ExpectNumericOrder("b", "b");
  DbCloseArea();
  EXPECT_EQ(failures.codes.size(), 1u);
}

TEST_F(LazyOrders, AnOrderNobodyUsesIsNeverRead) {
  // Damage in an order that is never used is never met, and a file none of
  // whose orders changed is left as it is.
  const std::string file = DamageFirstOrderRoot();
  wa_test::Failures failures(Value(false));
  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  ExpectNumericOrder("b", "b");
  ASSERT_TRUE(OrdSetFocus("a"));  // in control, but never navigated
  DbGoto(5);
  EXPECT_EQ(FieldGet("a").number(), (5 * 37) % 2000 + 1);
  DbCloseArea();
  EXPECT_TRUE(failures.codes.empty());
  EXPECT_EQ(testsupport::ReadFile(Path("t.cdx")), file);
}

// The reads made of the index file, each as its offset and length; a read
// that touches the refused range fails with kOsReadFault.
class IndexReads : public vfstest::ForwardingVfs {
 public:
  using ForwardingVfs::ForwardingVfs;
  using Range = std::pair<std::uint64_t, std::uint64_t>;  // [first, second)

  std::unique_ptr<vfstest::FileHandle> Open(const std::string& path, vfstest::OpenMode mode, vfstest::Lock lock,
                                            int* osCode) override {
    auto inner = ForwardingVfs::Open(path, mode, lock, osCode);
    if (!inner || !path.ends_with("t.cdx")) return inner;
    return std::make_unique<Recorded>(*this, std::move(inner));
  }

  std::vector<Range> reads;
  Range refused{0, 0};

  // The reads since `from` that touch [first, last).
  std::vector<Range> Touching(std::size_t from, std::uint64_t first, std::uint64_t last) const {
    std::vector<Range> hits;
    for (std::size_t i = from; i < reads.size(); ++i)
      if (reads[i].first < last && reads[i].second > first) hits.push_back(reads[i]);
    return hits;
  }
  std::uint64_t BytesSince(std::size_t from) const {
    std::uint64_t n = 0;
    for (std::size_t i = from; i < reads.size(); ++i) n += reads[i].second - reads[i].first;
    return n;
  }

 private:
  class Recorded final : public vfstest::FileHandle {
   public:
    Recorded(IndexReads& owner, std::unique_ptr<vfstest::FileHandle> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    long long ReadAt(std::int64_t offset, char* buf, std::size_t n, int* osCode) override {
      const Range r{static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(offset) + n};
      owner_.reads.push_back(r);
      if (r.first < owner_.refused.second && r.second > owner_.refused.first) {
        if (osCode) *osCode = kOsReadFault;
        return -1;
      }
      return inner_->ReadAt(offset, buf, n, osCode);
    }
    bool WriteAt(std::int64_t offset, const char* buf, std::size_t n, int* osCode) override {
      return inner_->WriteAt(offset, buf, n, osCode);
    }
    std::int64_t Size(int* osCode) override { return inner_->Size(osCode); }
    bool Truncate(std::int64_t size, int* osCode) override { return inner_->Truncate(size, osCode); }
    bool Sync(int* osCode) override { return inner_->Sync(osCode); }
    bool TakeLock(vfstest::Lock lock, int* osCode) override { return inner_->TakeLock(lock, osCode); }
    bool SetOwnership(const vfstest::FileInfo& info, int* osCode) override {
      return inner_->SetOwnership(info, osCode);
    }

   private:
    IndexReads& owner_;
    std::unique_ptr<vfstest::FileHandle> inner_;
  };
};

// Where the file's parts lie: the directory (its header and root leaf), then
// each order's header followed by its nodes, in the order the orders were
// made (here a, then b).
struct Layout {
  std::uint64_t size = 0;
  std::vector<std::uint64_t> headers;  // ascending
  // The nodes of order i: after its header, up to the next order's header.
  std::uint64_t NodesFrom(std::size_t i) const { return headers[i] + platform::index::cdx::kHeaderSize; }
  std::uint64_t NodesTo(std::size_t i) const { return i + 1 < headers.size() ? headers[i + 1] : size; }
};

// The header offsets are the record numbers of the directory's root leaf.
Layout LayoutOf(const std::string& file) {
  namespace l = platform::index::cdx::layout;
  const auto* leaf = reinterpret_cast<const std::uint8_t*>(file.data()) + platform::index::cdx::kHeaderSize;
  const int count = platform::bytes::Le16(leaf + l::kKeyCount), width = leaf[l::kEntryBytes];
  const std::uint32_t mask = l::Mask(leaf[l::kRecBits]);
  Layout layout;
  layout.size = file.size();
  for (int i = 0; i < count; ++i) {
    std::uint64_t entry = 0;
    for (int b = width - 1; b >= 0; --b) entry = entry << 8 | leaf[l::kLeafEntries + i * width + b];
    layout.headers.push_back(entry & mask);
  }
  std::sort(layout.headers.begin(), layout.headers.end());
  return layout;
}

TEST_F(LazyOrders, TheOpenReadsTheDirectoryAndHeadersAndAnOrderItsOwnNodes) {
  const Layout file = LayoutOf(testsupport::ReadFile(Path("t.cdx")));
  ASSERT_EQ(file.headers.size(), 2u);
  ASSERT_GT(2 * (file.NodesTo(0) - file.NodesFrom(0) + file.NodesTo(1) - file.NodesFrom(1)), file.size)
      << "the orders' nodes are most of the file";
  IndexReads reads(fs::CurrentVfs());
  vfstest::ScopedVfs installed(reads);
  wa_test::Failures failures(Value(false));

  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  EXPECT_LE(reads.BytesSince(0), 4u * 1024) << "the directory and two headers";
  EXPECT_TRUE(reads.Touching(0, file.NodesFrom(0), file.NodesTo(0)).empty());
  EXPECT_TRUE(reads.Touching(0, file.NodesFrom(1), file.NodesTo(1)).empty());

  std::size_t before = reads.reads.size();
  ExpectNumericOrder("b", "b");
  EXPECT_TRUE(reads.Touching(before, file.NodesFrom(0), file.NodesTo(0)).empty()) << "none of a's nodes";
  EXPECT_FALSE(reads.Touching(before, file.NodesFrom(1), file.NodesTo(1)).empty());

  before = reads.reads.size();
  ExpectNumericOrder("a", "a");
  EXPECT_TRUE(reads.Touching(before, file.NodesFrom(1), file.NodesTo(1)).empty()) << "none of b's nodes";
  DbCloseArea();
  EXPECT_TRUE(failures.codes.empty());
}

TEST_F(LazyOrders, AnOrderWhosePagesCannotBeReadIsAReadFailureAndRebuilt) {
  const Layout file = LayoutOf(testsupport::ReadFile(Path("t.cdx")));
  IndexReads reads(fs::CurrentVfs());
  reads.refused = {file.NodesTo(1) - 512, file.NodesTo(1)};  // b's last node
  vfstest::ScopedVfs installed(reads);
  std::vector<std::pair<int, int>> failures;  // general and OS codes
  auto old = ErrorBlock([&](const ErrorPtr& e) {
    failures.emplace_back(static_cast<int>(e->genCode.number()), static_cast<int>(e->osCode.number()));
    return Value(false);
  });

  ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
  ExpectNumericOrder("a", "a");
  EXPECT_TRUE(failures.empty());
  ExpectNumericOrder("b", "b");  // rebuilt from the table
  EXPECT_EQ(failures, (std::vector<std::pair<int, int>>{{kErrRead, kOsReadFault}})) << "not a damaged file";
  reads.refused = {0, 0};
  DbCloseArea();
  ErrorBlock(old);
  EXPECT_EQ(failures.size(), 1u);
}

// Damage deep in an order's tree, met through the file's pages when the
// order is first used, is reported in the words the reader of the whole
// file's bytes gives for it; the other order reads well.
TEST_F(LazyOrders, DamageInAnOrdersNodesIsReportedAsInTheWholeFile) {
  const std::string good = testsupport::ReadFile(Path("t.cdx"));
  const Layout file = LayoutOf(good);
  namespace l = platform::index::cdx::layout;
  // b's leaves, in the file's order.
  std::vector<std::size_t> leaves;
  for (std::uint64_t at = file.NodesFrom(1); at < file.NodesTo(1); at += 512)
    if (platform::bytes::Le16(good, at) & l::kLeafNode) leaves.push_back(at);
  ASSERT_GE(leaves.size(), 3u);
  const std::size_t middle = leaves[leaves.size() / 2];
  struct Case {
    const char* what;
    std::size_t at;
    std::string bytes;
  } cases[] = {
      {"a leaf's left sibling", middle + l::kLeft, std::string("\x00\x02\x00\x00", 4)},
      {"a leaf's entry width", middle + l::kEntryBytes, std::string("\x09", 1)},
      {"the last leaf's record bits", leaves.back() + l::kRecBits, std::string("\x00", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = good;
    damaged.replace(c.at, c.bytes.size(), c.bytes);
    std::string expected;
    try {
      platform::index::cdx::ParseTag(damaged, "B", {});
    } catch (const platform::index::cdx::FormatError& e) {
      expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    testsupport::WriteFile(Path("t.cdx"), damaged);

    wa_test::Failures failures(Value(false));
    ASSERT_TRUE(DbUseArea(Path("t.dbf"), "t"));
    ExpectNumericOrder("a", "a");
    EXPECT_TRUE(failures.codes.empty());
    ExpectNumericOrder("b", "b");
    ASSERT_EQ(failures.codes, std::vector<int>{kErrCorrupt});
    EXPECT_NE(failures.descriptions[0].find(expected), std::string::npos) << failures.descriptions[0];
    DbCloseArea();
  }
}

}  // namespace
