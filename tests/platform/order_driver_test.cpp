// The order drivers behind one interface: each driver's extension, limits and
// files, orders written and read back through the interface, a file of
// several orders, and the crash-safe replacement of a real file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dbe/dbe.h"
#include "platform/index/order.h"
#include "platform/index/order_driver.h"
#include "platform/value/value.h"
#include "platform/workarea/workarea.h"
#include "support/testsupport.h"

using platform::index::IndexFormat;
using platform::index::KeyList;
using platform::index::OrderDriver;
using platform::index::TagData;
using platform::index::TagInfo;
using platform::index::WriteOutcome;

namespace {

// Holds both order drivers to one table of expected values, which four of the five tests loop
// over. Sample orders are made in memory from record numbers, sorted by the platform's own
// SortKeys, and sent through Serialize, Stream or Replace. What the readers give back is compared
// field by field with what went in, and the bytes from Serialize are the reference for streamed
// and replaced files. The engine test instead builds engines in shared platform state, so it
// resets that state before and after.
struct DriverCase {
  const char* label;
  const OrderDriver& driver;
  IndexFormat format;
  const char* extension;
  int maxKeyLen;
  int maxOrders;  // 0: any number
  bool structural;
  // Where an order LPP of the table c:\pkg\firma1\v_p goes without a named file.
  const char* orderFile;
};

const std::vector<DriverCase>& Drivers() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid in
  // the tests' loops.
  static const std::vector<DriverCase> cases = {
      {"NTX", platform::index::NtxDriver(), IndexFormat::Ntx, ".ntx", 256, 1, false, "c:\\pkg\\firma1\\LPP.ntx"},
      {"CDX", platform::index::CdxDriver(), IndexFormat::Cdx, ".cdx", 240, 0, true, "c:\\pkg\\firma1\\v_p.cdx"},
  };
  return cases;
}

// An order of n records whose keys come from key(i), sorted into navigation
// order as the work areas sort them.
TagData MakeOrder(TagInfo info, std::uint32_t n, const std::function<std::string(std::uint32_t)>& key) {
  // The keys lie end to end without separators, so key(i) must return exactly info.keyLen bytes; a
  // shorter or longer one would shift all the keys after it.
  platform::DefaultInitVector<std::uint8_t> keys;
  platform::DefaultInitVector<std::uint32_t> recnos;
  // Record numbers start at 1, and keys and recnos are filled in step, so the nth key belongs to
  // the nth record number until SortKeys reorders them.
  for (std::uint32_t r = 1; r <= n; ++r) {
    std::string k = key(r);
    keys.insert(keys.end(), k.begin(), k.end());
    recnos.push_back(r);
  }
  TagData tag;
  // SortKeys reads info here, so info may be moved into the tag only afterwards.
  tag.keys = platform::index::SortKeys(info, std::move(keys), std::move(recnos));
  tag.info = std::move(info);
  return tag;
}

std::string NumberKey(double d) {
  // The encoder writes through a bare pointer, so the string must already have its 8 bytes. That
  // length matches the keyLen of 8 given to the N and D orders below.
  std::string k(8, '\0');
  platform::index::EncodeNumberKey(d, reinterpret_cast<std::uint8_t*>(k.data()));
  return k;
}

TagInfo Info(std::string name, std::string keyExpr, char type, int keyLen) {
  TagInfo info;
  info.name = std::move(name);
  info.keyExpr = std::move(keyExpr);
  info.keyType = type;
  info.keyLen = keyLen;
  // A date's text length is 8 and other types start with the key length. A numeric order sets its
  // own afterwards, because its key is 8 encoded bytes whatever the width of the number.
  info.textLen = type == 'D' ? 8 : keyLen;
  return info;
}

// Orders of each key type, with the flags the files keep.
std::vector<TagData> SampleOrders() {
  std::vector<TagData> orders;
  TagInfo c = Info("LPP", "STR(LP,5)+KOD", 'C', 9);
  orders.push_back(MakeOrder(c, 700, [](std::uint32_t r) {
    char k[10];
    // Five digits and four padded characters make the 9 bytes of keyLen, and the tenth byte of the
    // buffer takes the terminator. The numbers repeat after 500 records, so equal keys occur:
    // records 2 and 502 both give 00074 and AB, while 1 and 501 share 00037 but differ in the
    // suffix.
    std::snprintf(k, sizeof k, "%05u%-4s", (r * 37) % 500, r % 3 ? "AB" : "Z");
    return std::string(k, 9);
  }));
  TagInfo u = Info("KOD", "KOD", 'C', 4);
  u.unique = true;
  // Only two different keys for 300 records, AB for odd and ZZ for even ones, so the unique flag
  // is tried on heavily repeated keys.
  orders.push_back(MakeOrder(u, 300, [](std::uint32_t r) { return std::string(r % 2 ? "AB  " : "ZZ  "); }));
  TagInfo n = Info("KWOTA", "KWOTA", 'N', 8);
  n.textLen = 12;
  n.textDec = 2;
  n.descending = true;
  // The 41 values run from -200 to 290 in steps of 12.25, so a descending order has negative and
  // positive keys: remainder 16 gives -4 and 17 gives 8.25. With 900 records each value occurs
  // many times.
  orders.push_back(MakeOrder(n, 900, [](std::uint32_t r) { return NumberKey((r % 41) * 12.25 - 200); }));
  TagInfo d = Info("DATA", "DATA", 'D', 8);
  // The condition is carried as text for the files to keep; MakeOrder does not evaluate it and
  // leaves no record out.
  d.forExpr = "!DELETED()";
  orders.push_back(MakeOrder(d, 400, [](std::uint32_t r) {
    // Each tenth record gets key 0 in place of a date. The day stays within 1 to 28, so it exists
    // in every month: record 13 gives 14 February 2023.
    return NumberKey(r % 10 == 0 ? 0 : platform::Date::FromYmd(2020 + static_cast<int>(r % 5), 1 + r % 12, 1 + r % 28).julian);
  }));
  return orders;
}

platform::index::KeyTypeOf TypesOf(const std::vector<TagData>& orders) {
  // The callback holds a reference to the orders, so the vector must outlive it. It finds the type
  // by order name and answers 0 for a name it does not know.
  return [&orders](const TagInfo& info) -> char {
    for (const auto& o : orders)
      if (o.info.name == info.name) return o.info.keyType;
    return 0;
  };
}

void ExpectSameOrder(const TagData& read, const TagData& written, const std::string& label) {
  EXPECT_EQ(read.info.name, written.info.name) << label;
  EXPECT_EQ(read.info.keyExpr, written.info.keyExpr) << label;
  EXPECT_EQ(read.info.forExpr, written.info.forExpr) << label;
  EXPECT_EQ(read.info.keyType, written.info.keyType) << label;
  EXPECT_EQ(read.info.keyLen, written.info.keyLen) << label;
  EXPECT_EQ(read.info.unique, written.info.unique) << label;
  EXPECT_EQ(read.info.descending, written.info.descending) << label;
  EXPECT_EQ(read.keys.keyLen, written.keys.keyLen) << label;
  EXPECT_EQ(read.keys.recnos, written.keys.recnos) << label;
  // Compared inside EXPECT_TRUE so that a failure prints the label and not the whole binary key
  // data.
  EXPECT_TRUE(read.keys.keys == written.keys.keys) << label << ": keys differ";
}

// The bytes a streamed write gives.
class StringSink : public platform::index::FileSink {
 public:
  bool Ok() const override { return true; }
  void Append(std::string_view b) override { bytes.append(b); }
  // A streamed write may go back to bytes it has already appended. The replacement has the same
  // length as the range it covers, so later offsets do not move; an offset past the end makes
  // std::string throw.
  void Overwrite(std::uint32_t offset, std::string_view b) override { bytes.replace(offset, b.size(), b); }
  std::string bytes;
};

TEST(OrderDriver, EachDriverSaysWhatItsFilesAre) {
  for (const auto& c : Drivers()) {
    const OrderDriver& d = c.driver;
    EXPECT_EQ(d.Format(), c.format) << c.label;
    // Compares addresses: looking a driver up by format must give the same object, not an equal
    // one.
    EXPECT_EQ(&platform::index::OrderDriverFor(c.format), &d) << c.label;
    EXPECT_EQ(d.Extension(), c.extension) << c.label;
    EXPECT_EQ(d.Limits().maxKeyLen, c.maxKeyLen) << c.label;
    EXPECT_EQ(d.Limits().maxNameLen, 10) << c.label;
    EXPECT_EQ(d.Limits().maxOrders, c.maxOrders) << c.label;
    // The limit of 1 means one order a file, while 0 means no limit, so any value but 1 must
    // report many orders.
    EXPECT_EQ(d.ManyOrdersPerFile(), c.maxOrders != 1) << c.label;
    EXPECT_EQ(d.HasStructuralIndex(), c.structural) << c.label;
    EXPECT_EQ(d.OrderFile("c:\\pkg\\firma1\\v_p", "LPP"), c.orderFile) << c.label;
    // The name is the table's path plus the extension for both drivers, also for the one that
    // reports no structural index.
    EXPECT_EQ(d.StructuralFile("c:\\pkg\\firma1\\v_p"), std::string("c:\\pkg\\firma1\\v_p") + c.extension) << c.label;

    // The longest key the format stores is accepted, one byte more is not.
    TagInfo longest = Info("K", "KOD", 'C', c.maxKeyLen);
    EXPECT_NO_THROW(d.CheckOrder(longest)) << c.label;
    longest.keyLen = c.maxKeyLen + 1;
    EXPECT_THROW(d.CheckOrder(longest), std::invalid_argument) << c.label;
    // The key length of 4 is well within both limits, so the refusal can come only from the
    // 600-character expression.
    TagInfo longExpr = Info("K", std::string(600, 'A'), 'C', 4);
    EXPECT_THROW(d.CheckOrder(longExpr), std::invalid_argument) << c.label;
  }
}

TEST(OrderDriver, EngineUsesItsOrderComponentsDriver) {
  // Engines built by an earlier test must not be found here. DBFNTX is looked up below without
  // being built, so it has to exist right after the reset.
  platform::ResetWorkAreasForTests();
  ASSERT_TRUE(platform::DbeLoad("FOXDBE") && platform::DbeLoad("CDXDBE"));
  ASSERT_TRUE(platform::DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
  // Any data component goes with any order component.
  ASSERT_TRUE(platform::DbeBuild("DBFCDX", "DBFDBE", "CDXDBE"));
  ASSERT_TRUE(platform::DbeBuild("FOXNTX", "FOXDBE", "NTXDBE"));
  const std::vector<std::pair<const char*, const OrderDriver*>> engines = {
      {"DBFNTX", &platform::index::NtxDriver()},
      {"FOXCDX", &platform::index::CdxDriver()},
      {"DBFCDX", &platform::index::CdxDriver()},
      {"FOXNTX", &platform::index::NtxDriver()},
  };
  for (const auto& [name, driver] : engines) {
    auto e = platform::dbe::Find(name);
    ASSERT_TRUE(e) << name;
    // The engine must hand out the shared driver itself, hence the comparison of addresses.
    EXPECT_EQ(&e->Orders(), driver) << name;
    EXPECT_EQ(e->IndexExtension(), driver->Extension()) << name;
    EXPECT_EQ(e->StructuralIndex(), driver->HasStructuralIndex()) << name;
  }
  platform::ResetWorkAreasForTests();
}

TEST(OrderDriver, OneOrderWrittenThenReadBack) {
  const std::vector<TagData> orders = SampleOrders();
  for (const auto& c : Drivers()) {
    for (const auto& order : orders) {
      const std::string label = std::string(c.label) + " " + order.info.name;
      // These bytes are the reference for the three ways of reading and for the streamed write
      // below.
      const std::string bytes = c.driver.Serialize({order});
      auto types = TypesOf(orders);

      auto all = c.driver.ReadAll(bytes, types);
      ASSERT_EQ(all.size(), 1u) << label;
      ExpectSameOrder(all[0], order, label);

      auto infos = c.driver.ReadOrders(bytes, types);
      ASSERT_EQ(infos.size(), 1u) << label;
      EXPECT_EQ(infos[0].name, order.info.name) << label;
      EXPECT_EQ(infos[0].keyType, order.info.keyType) << label;
      ExpectSameOrder(c.driver.ReadOrder(bytes, order.info.name, types), order, label);
      // An unknown order name must throw, so a caller cannot mistake it for an order without
      // records.
      EXPECT_THROW(c.driver.ReadOrder(bytes, "NOSUCH", types), std::runtime_error) << label;

      // Made one order at a time, the file is the same.
      StringSink sink;
      c.driver.Stream({order.info}, [&](std::size_t) { return order; }, sink);
      EXPECT_TRUE(sink.bytes == bytes) << label << ": streamed bytes differ";
    }
    // Neither reads what is not one of its files.
    EXPECT_THROW(c.driver.ReadAll(std::string(2048, '\x7f'), {}), std::runtime_error) << c.label;
  }
}

TEST(OrderDriver, FileOfSeveralOrders) {
  const std::vector<TagData> orders = SampleOrders();
  auto types = TypesOf(orders);
  std::vector<TagInfo> infos;
  for (const auto& o : orders) infos.push_back(o.info);
  // Stream asks for an order by its position in infos, which was filled in the sequence of orders,
  // so the same index fits both.
  auto build = [&](std::size_t i) { return orders[i]; };
  for (const auto& c : Drivers()) {
    // A fresh sink for each driver, since Append adds to whatever the sink already holds.
    StringSink sink;
    if (!c.driver.ManyOrdersPerFile()) {
      // One order a file: a second is refused, not dropped.
      EXPECT_THROW(c.driver.Stream(infos, build, sink), std::invalid_argument) << c.label;
      continue;
    }
    const std::string bytes = c.driver.Serialize(orders);
    c.driver.Stream(infos, build, sink);
    EXPECT_TRUE(sink.bytes == bytes) << c.label << ": streamed bytes differ";

    auto all = c.driver.ReadAll(bytes, types);
    ASSERT_EQ(all.size(), orders.size()) << c.label;
    // Compared by position: the file must give its orders back in the sequence they were written.
    for (std::size_t i = 0; i < orders.size(); ++i) ExpectSameOrder(all[i], orders[i], c.label);
    auto listed = c.driver.ReadOrders(bytes, types);
    ASSERT_EQ(listed.size(), orders.size()) << c.label;
    for (std::size_t i = 0; i < orders.size(); ++i) EXPECT_EQ(listed[i].name, orders[i].info.name) << c.label;
    // Each order alone, in any sequence.
    for (std::size_t i = orders.size(); i-- > 0;)
      ExpectSameOrder(c.driver.ReadOrder(bytes, orders[i].info.name, types), orders[i], c.label);
  }
}

TEST(OrderDriver, ReplacesAFileCrashSafely) {
  const std::vector<TagData> orders = SampleOrders();
  for (const auto& c : Drivers()) {
    // A directory for each driver, so the entry count at the end covers this driver's writes
    // alone.
    testsupport::TempDir dir;
    const std::string path = (dir / (std::string("t") + c.extension)).string();
    testsupport::WriteFile(path, "old");

    // What the format cannot hold leaves the old file, and no hold is taken.
    TagData unfit = orders[0];
    // Both copies of the key length are raised, to 257 for NTX and 241 for CDX, and the key bytes
    // are refilled to match. The order is then consistent in itself and fails on the limit alone.
    unfit.info.keyLen = unfit.keys.keyLen = c.maxKeyLen + 1;
    unfit.keys.keys.assign(unfit.keys.size() * static_cast<std::size_t>(unfit.keys.keyLen), 'A');
    bool held = false;
    // An assignment, not a comparison: the callback notes that it was called and returns true,
    // which grants the hold.
    auto hold = [&] { return held = true; };
    auto r = c.driver.Replace(path, {unfit}, hold, nullptr);
    EXPECT_EQ(r.outcome, WriteOutcome::Unwritable) << c.label;
    EXPECT_FALSE(r.what.empty()) << c.label;
    // The format check must come before the hold is asked for; otherwise held would be true by
    // now.
    EXPECT_FALSE(held) << c.label;
    EXPECT_EQ(testsupport::ReadFile(path), "old") << c.label;

    // A refused hold writes nothing.
    r = c.driver.Replace(path, {orders[0]}, [] { return false; }, nullptr);
    EXPECT_EQ(r.outcome, WriteOutcome::Refused) << c.label;
    EXPECT_EQ(testsupport::ReadFile(path), "old") << c.label;

    // Written: the file is the driver's bytes, handed over open.
    platform::fs::OsFile newFile;
    r = c.driver.Replace(path, {orders[0]}, hold, &newFile);
    EXPECT_TRUE(r.Ok()) << c.label;
    EXPECT_TRUE(held) << c.label;
    EXPECT_TRUE(newFile.IsOpen()) << c.label;
    newFile = {};  // a host with share modes lets no reader past the lock
    // Reading the path again shows that the new contents stand under the old name, in place of the
    // "old" text.
    EXPECT_TRUE(testsupport::ReadFile(path) == c.driver.Serialize({orders[0]})) << c.label;

    // Streamed the same; a failure while an order is built leaves the file.
    r = c.driver.ReplaceStreamed(path, {orders[1].info}, [&](std::size_t) { return orders[1]; }, {});
    EXPECT_TRUE(r.Ok()) << c.label;
    EXPECT_TRUE(testsupport::ReadFile(path) == c.driver.Serialize({orders[1]})) << c.label;
    // The builder's exception must not leave ReplaceStreamed: it comes back as an Unwritable
    // outcome with the exception's text in what. The file still holds orders[1] from the step
    // before.
    r = c.driver.ReplaceStreamed(path, {orders[2].info},
                                 [](std::size_t) -> TagData { throw std::runtime_error("no memory"); }, {});
    EXPECT_EQ(r.outcome, WriteOutcome::Unwritable) << c.label;
    EXPECT_EQ(r.what, "no memory") << c.label;
    EXPECT_TRUE(testsupport::ReadFile(path) == c.driver.Serialize({orders[1]})) << c.label;
    // Nothing left beside it.
    EXPECT_EQ(testsupport::EntryCount(dir.path()), 1u) << c.label;
  }
}

}  // namespace
