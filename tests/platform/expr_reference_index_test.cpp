// The reference structural index whose tags use the functions of the whole
// expression language: read through every tag it gives the keys and the order
// its sidecar lists, our own build of each tag from the table gives the same,
// and after writes on the table the file still holds what a rebuild gives.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "expr_reference.h"
#include "platform/expr/expression.h"
#include "platform/index/cdx.h"
#include "platform/index/order.h"
#include "platform/text/cp852.h"
#include "workarea_support.h"

namespace {

using namespace platform;
using namespace platform::literals;
namespace cdx = platform::index::cdx;
using Recnos = std::vector<std::uint32_t>;

struct SidecarTag {
  std::string name, key, forExpr;
  char keyType = 'C';
  int keySize = 0;
  Recnos recnos;
  std::vector<std::string> keys;  // in-memory form
};

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = line.find('\t', start);
    f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return f;
    start = tab + 1;
  }
}

std::vector<SidecarTag> ReadSidecar() {
  std::istringstream in(testsupport::ReadFile(testsupport::Fixture(std::string(exprref::kFolder) + "expr.cdx.expect.txt")));
  std::vector<SidecarTag> tags;
  std::string line;
  while (std::getline(in, line)) {
    const auto f = Fields(line);
    const std::string value = f.size() > 1 ? f[1] : "";
    if (f[0] == "TAG") tags.emplace_back().name = value;
    if (tags.empty()) continue;
    SidecarTag& t = tags.back();
    if (f[0] == "KEY") t.key = value;
    else if (f[0] == "FOR") t.forExpr = value;
    else if (f[0] == "KEYTYPE") t.keyType = value.at(0);
    else if (f[0] == "KEYSIZE") t.keySize = std::stoi(value);
    else if (f[0] == "KEYS") {
      while (std::getline(in, line) && line != "END") {
        const auto k = Fields(line);
        t.recnos.push_back(static_cast<std::uint32_t>(std::stoul(k.at(0))));
        // Text keys as their bytes, numeric keys as the 8 bytes the file stores.
        std::string key = k.at(1).rfind("C:", 0) == 0 ? FromHex(k[1].substr(2)) : FromHex(k.at(2).substr(4));
        key.resize(static_cast<std::size_t>(t.keySize), ' ');
        t.keys.push_back(key);
      }
    }
  }
  return tags;
}

std::string KeyAt(const index::KeyList& keys, std::size_t i) {
  return std::string(reinterpret_cast<const char*>(keys.key(i)), static_cast<std::size_t>(keys.keyLen));
}

// The tag rebuilt from the table: every record's key (those the FOR takes),
// sorted into navigation order.
index::KeyList Rebuild(const exprref::Records& table, const index::TagInfo& info) {
  auto key = expr::Expression::Compile(info.keyExpr, table.table->Fields(), exprref::kAlias);
  std::unique_ptr<expr::Expression> cond;
  if (!info.forExpr.empty()) cond = expr::Expression::Compile(info.forExpr, table.table->Fields(), exprref::kAlias);
  EXPECT_NE(key, nullptr) << info.keyExpr;
  if (!key || (!info.forExpr.empty() && !cond)) return {};
  EXPECT_EQ(key->KeyType(), info.keyType) << info.keyExpr;
  EXPECT_EQ(key->KeyLen(), info.keyLen) << info.keyExpr;
  platform::DefaultInitVector<std::uint8_t> keys;
  platform::DefaultInitVector<std::uint32_t> recnos;
  for (const auto& [recno, bytes] : table.bytes) {
    if (cond && !cond->EvalCondition(bytes.data(), recno)) continue;
    keys.resize(keys.size() + static_cast<std::size_t>(info.keyLen));
    key->BuildKey(bytes.data(), recno, keys.data() + keys.size() - static_cast<std::size_t>(info.keyLen));
    recnos.push_back(recno);
  }
  return index::SortKeys(info, std::move(keys), std::move(recnos));
}

// The file's tags, read with the key types our expressions give.
std::vector<index::TagData> ReadFile(const std::string& path, const exprref::Records& table) {
  return cdx::Parse(testsupport::ReadFile(path), [&](const index::TagInfo& info) -> char {
    auto e = expr::Expression::Compile(info.keyExpr, table.table->Fields(), exprref::kAlias);
    return e ? e->KeyType() : 0;
  });
}

class ExprReferenceIndex : public wa_test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    exprref::ReferenceSettings();
    ASSERT_TRUE(DbeLoad("FOXDBE") && DbeLoad("CDXDBE") && DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
    testsupport::CopyFixture(std::string(exprref::kFolder) + "expr.dbf", dir_.path());
    cdxPath = testsupport::CopyFixture(std::string(exprref::kFolder) + "expr.cdx", dir_.path()).string();
    sidecar = ReadSidecar();
    ASSERT_EQ(sidecar.size(), 8u);
  }

  // Once the work areas are closed without a failure: the table's records
  // and the file's tags as stored, one for each tag the sidecar lists.
  void ReadBack(const wa_test::Failures& failures) {
    DbCloseAll();
    EXPECT_TRUE(failures.codes.empty()) << failures.descriptions.front();
    table = exprref::ReadRecords(Path("expr.dbf"));
    ASSERT_NE(table.table, nullptr);
    tags = ReadFile(cdxPath, table);
    ASSERT_EQ(tags.size(), sidecar.size());
  }

  std::string cdxPath;
  std::vector<SidecarTag> sidecar;
  exprref::Records table;
  std::vector<index::TagData> tags;
};

TEST_F(ExprReferenceIndex, EveryTagReadsAndRebuildsAsTheSidecarLists) {
  wa_test::Failures failures;
  ASSERT_TRUE(DbUseArea(Path("expr.dbf"), exprref::kAlias, "FOXCDX"));
  for (const SidecarTag& tag : sidecar) {
    SCOPED_TRACE("tag " + tag.name);
    ASSERT_TRUE(OrdSetFocus(tag.name));
    EXPECT_EQ(wa_test::Walk(), tag.recnos);
  }
  ASSERT_NO_FATAL_FAILURE(ReadBack(failures));
  for (std::size_t t = 0; t < tags.size(); ++t) {
    const SidecarTag& want = sidecar[t];
    SCOPED_TRACE("tag " + want.name);
    EXPECT_EQ(tags[t].info.keyExpr, want.key);
    EXPECT_EQ(tags[t].info.forExpr, want.forExpr);
    EXPECT_EQ(tags[t].info.keyType, want.keyType);
    const index::KeyList& read = tags[t].keys;
    const index::KeyList built = Rebuild(table, tags[t].info);
    for (const index::KeyList* keys : {&read, &built}) {
      ASSERT_EQ(keys->recnos, want.recnos);
      for (std::size_t i = 0; i < want.keys.size(); ++i)
        EXPECT_EQ(KeyAt(*keys, i), want.keys[i]) << (keys == &built ? "built" : "read") << ", entry " << i;
    }
  }
}

TEST_F(ExprReferenceIndex, AfterWritesTheFileHoldsWhatARebuildGives) {
  wa_test::Failures failures;
  ASSERT_TRUE(DbUseArea(Path("expr.dbf"), exprref::kAlias, "FOXCDX"));
  DbGoto(2);
  FieldPut("lpp", Value(7000));  // ZNA, STZ, DEL
  DbGoto(5);
  FieldPut("z", Value(std::string(1, '\x10')));  // ZNA's condition takes it
  DbGoto(4);
  FieldPut("nazwa", Value(std::string("Żaba"_cp)));  // UPN, MIX
  DbGoto(6);
  FieldPut("data", Value(Date::FromYmd(1999, 12, 30)));  // DSC, MIX
  DbGoto(1);
  FieldPut("kod", Value("  9"));  // PDL
  DbGoto(8);
  DbDelete();  // DEL leaves it out
  OrdSetFocus("UPN");
  EXPECT_EQ(wa_test::Walk().size(), 8u);
  ASSERT_NO_FATAL_FAILURE(ReadBack(failures));
  for (std::size_t t = 0; t < tags.size(); ++t) {
    SCOPED_TRACE("tag " + sidecar[t].name);
    EXPECT_EQ(tags[t].info.name, sidecar[t].name);
    EXPECT_EQ(tags[t].info.keyExpr, sidecar[t].key);
    EXPECT_EQ(tags[t].info.forExpr, sidecar[t].forExpr);
    const index::KeyList built = Rebuild(table, tags[t].info);
    ASSERT_EQ(tags[t].keys.recnos, built.recnos);
    for (std::size_t i = 0; i < built.size(); ++i) EXPECT_EQ(KeyAt(tags[t].keys, i), KeyAt(built, i)) << "entry " << i;
  }
  // The writes reached the tags they touch.
  EXPECT_EQ(tags[0].keys.recnos, (Recnos{5, 2}));  // ZNA: lpp for z == chr(16)
  EXPECT_EQ(tags[7].keys.recnos, (Recnos{6, 5, 1, 4, 2, 7}));  // DEL: lpp, record 8 deleted
}

}  // namespace
