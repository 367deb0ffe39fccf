// A table holding one odd value a record (asterisks, days that do not exist,
// letters in numbers and dates, comma decimals, odd logicals and deletion
// bytes), written outside any engine and read by another one: our engine
// opens it, reads every value and every key as that engine does, walks that
// engine's index of it, and builds the same index from it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "helpers/cdx_sidecar.h"
#include "helpers/dbf_sidecar.h"
#include "platform/dbf/table.h"
#include "platform/expr/expression.h"
#include "platform/index/keylist.h"
#include "platform/settings/settings.h"
#include "platform/workarea/eval_in_area.h"
#include "workarea_support.h"

namespace {

using platform::dbf::Table;

const char* const kTable = "harbour/odd_values/odd.dbf";
const char* const kIndex = "harbour/odd_values/odd.cdx";

// The in-memory key of a value as the sidecars give it: a text padded to the
// key's length, a number in its 8-byte form.
std::string KeyBytes(const dbftest::ExpectedValue& v, int keyLen) {
  std::string key;
  if (v.kind == 'C') {
    key = v.raw;
    key.resize(static_cast<std::size_t>(keyLen), ' ');
  } else {
    key.resize(8);
    platform::index::EncodeNumberKey(std::stod(v.raw), reinterpret_cast<std::uint8_t*>(key.data()));
  }
  return key;
}

std::string KeyBytes(const platform::Value& v, int keyLen) {
  if (v.IsText()) return KeyBytes({'C', v.text()}, keyLen);
  std::string key(8, '\0');
  platform::index::EncodeNumberKey(v.number(), reinterpret_cast<std::uint8_t*>(key.data()));
  return key;
}

class OddValues : public wa_test::AreaTest {};

TEST_F(OddValues, EveryValueAndKeyReadsAsTheOtherEngineReadsIt) {
  const auto expected = dbftest::ReadSidecar(testsupport::Fixture(std::string(kTable) + ".expect.txt"));
  ASSERT_EQ(expected.records.size(), 34u);
  ASSERT_EQ(expected.keyExprs.size(), 5u);
  auto path = testsupport::CopyFixture(kTable, dir_.path());
  const std::string before = testsupport::ReadFile(path);

  auto t = Table::Open(path.string(), true);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->RecCount(), expected.recCount);
  std::vector<std::unique_ptr<platform::expr::Expression>> keys;
  for (const auto& [tag, text] : expected.keyExprs) {
    keys.push_back(platform::expr::Expression::Compile(text, t->Fields()));
    ASSERT_NE(keys.back(), nullptr) << text;
  }

  for (const auto& rec : expected.records) {
    SCOPED_TRACE("record " + std::to_string(rec.recno));
    ASSERT_TRUE(t->Read(rec.recno));
    const char* bytes = t->Buffer();
    EXPECT_EQ(bytes[0], rec.flag);
    // "D" is deleted to the other engine (a mark of its own encryption);
    // here only "*" is.
    EXPECT_EQ(t->IsDeleted(), rec.flag == 'D' ? false : rec.deleted);
    ASSERT_EQ(rec.values.size(), t->Fields().size());
    for (const auto& [name, want] : rec.values) {
      SCOPED_TRACE("field " + name);
      const platform::Value got = t->Get(t->FieldIndex(name));
      ASSERT_EQ(got.ValType(), want.kind);
      switch (want.kind) {
        case 'N': EXPECT_EQ(got.number(), std::stod(want.raw)); break;
        case 'D': EXPECT_EQ(got.date().Empty() ? std::string() : got.date().Dtos(), want.raw); break;
        case 'L': EXPECT_EQ(got.logical(), want.raw == "T"); break;
        default: EXPECT_EQ(got.text(), want.raw);
      }
    }
    // Each key: the plain evaluation, the fast one and the key built straight
    // from the bytes give the other engine's value.
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const auto& e = *keys[k];
      const std::string& tag = expected.keyExprs[k].first;
      SCOPED_TRACE("key " + tag + " " + e.Text());
      ASSERT_EQ(rec.keys.count(tag), 1u);
      const std::string want = KeyBytes(rec.keys.at(tag), e.KeyLen());
      const platform::Value plain = e.Eval(bytes, rec.recno);
      EXPECT_EQ(KeyBytes(plain, e.KeyLen()), want);
      EXPECT_TRUE(e.EvalFast(bytes, rec.recno) == plain);
      std::string built(static_cast<std::size_t>(e.KeyLen()), '\0');
      e.BuildKey(bytes, rec.recno, reinterpret_cast<std::uint8_t*>(built.data()));
      EXPECT_EQ(built, want);
    }
  }
  t->Close();
  EXPECT_EQ(testsupport::ReadFile(path), before) << "a table that was only read must stay byte-identical";
}

// The other engine's structural index, opened with the table: every tag
// walks in its order, and the key evaluated at each stop is the stored one.
TEST_F(OddValues, TheOtherEnginesIndexWalksThroughEveryTag) {
  const auto want = dbftest::ReadCdxSidecar(std::string(kIndex) + ".expect.txt");
  ASSERT_EQ(want.size(), 5u);
  testsupport::CopyFixture(kTable, dir_.path());
  const auto cdx = testsupport::CopyFixture(kIndex, dir_.path());
  const std::string before = testsupport::ReadFile(cdx);
  ASSERT_TRUE(platform::DbeLoad("FOXDBE") && platform::DbeLoad("CDXDBE") &&
              platform::DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
  platform::Set(platform::kSetDeleted, false);

  ASSERT_TRUE(platform::DbUseArea(Path("odd.dbf"), "odd", "FOXCDX"));
  for (const auto& tag : want) {
    SCOPED_TRACE("tag " + tag.name);
    ASSERT_TRUE(platform::OrdSetFocus(tag.name));
    std::vector<std::uint32_t> recnos;
    std::vector<std::string> keys;
    for (platform::DbGoTop(); !platform::Eof(); platform::DbSkip()) {
      recnos.push_back(platform::RecNo());
      keys.push_back(KeyBytes(platform::EvalInArea(tag.key), tag.keySize));
    }
    EXPECT_EQ(recnos, tag.keyRecnos);
    EXPECT_EQ(keys, tag.keys);
  }
  platform::DbCloseAll();
  EXPECT_EQ(testsupport::ReadFile(cdx), before) << "only read: left as it was";
}

// The same five tags built here from the table hold the same keys in the same
// order, and the file is the other engine's byte for byte but for the four
// bytes of the header in which each engine leaves its own mark.
TEST_F(OddValues, OurIndexOfTheTableIsTheOtherEngines) {
  const auto want = dbftest::ReadCdxSidecar(std::string(kIndex) + ".expect.txt");
  testsupport::CopyFixture(kTable, dir_.path());
  ASSERT_TRUE(platform::DbeLoad("FOXDBE") && platform::DbeLoad("CDXDBE") &&
              platform::DbeBuild("FOXCDX", "FOXDBE", "CDXDBE"));
  platform::Set(platform::kSetDeleted, false);

  ASSERT_TRUE(platform::DbUseArea(Path("odd.dbf"), "odd", "FOXCDX"));
  for (const auto& tag : want) platform::OrdCreate(Path("odd.cdx"), tag.name, tag.key);
  platform::DbCloseAll();

  const std::string ours = testsupport::ReadFile(dir_ / "odd.cdx");
  dbftest::ExpectMatchesSidecar(platform::index::cdx::Parse(ours, dbftest::TypesFrom(want)), want);
  const std::string theirs = testsupport::ReadFile(testsupport::Fixture(kIndex));
  ASSERT_EQ(ours.size(), theirs.size());
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < ours.size(); ++i)
    if (ours[i] != theirs[i]) differ.push_back(i);
  EXPECT_EQ(differ, (std::vector<std::size_t>{20, 21, 22, 23}));
}

// Which records a key's value can be trusted on: those whose fields read by
// the key hold their value exactly, whatever the other fields hold.
TEST_F(OddValues, AKeyIsTrustedWhereTheFieldsItReadsHoldTheirValues) {
  struct Case {
    const char* key;
    std::set<std::uint32_t> untrusted;
  };
  const Case cases[] = {
      {"str(lpp,10,0)+kor", {3, 4, 13, 14, 17}},  // asterisks, letters, an inner blank
      {"lpp", {3, 4, 13, 14, 17}},
      {"dtos(data)", {5, 6, 7, 8, 11}},  // zeros and blanks are the empty date as stored
      {"str(netto,12,2)", {2, 20, 21, 23}},
      {"opis+kor", {}},
      {"flaga", {24, 25}},  // "?" and "X"
  };
  testsupport::CopyFixture(kTable, dir_.path());
  platform::Set(platform::kSetDeleted, false);
  ASSERT_TRUE(platform::DbUseArea(Path("odd.dbf"), "odd"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::set<std::uint32_t> untrusted;
    for (platform::DbGoTop(); !platform::Eof(); platform::DbSkip())
      if (!platform::HoldsExactValues(c.key)) untrusted.insert(platform::RecNo());
    EXPECT_EQ(untrusted, c.untrusted);
    EXPECT_TRUE(platform::HoldsExactValues(c.key)) << "the blank record at the end";
  }
  platform::DbCloseAll();
}

}  // namespace
