// The reference tables written by another engine read exactly as that engine
// reads them, and are left byte for byte as they were by a read.
#include <gtest/gtest.h>

#include <cmath>

#include "helpers/dbf_sidecar.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "support/testsupport.h"

namespace {

using platform::dbf::Table;

// Paths are relative to the harbour fixture folder. Each entry becomes its own test and needs a
// sidecar named after the whole file name, such as v_p.dbf.expect.txt.
const char* const kTables[] = {
    "ntx/v_p.dbf",     "ntx/ks_dok.dbf",      "vp_cdx/v_p.dbf",    "ksdok_cdx/ks_dok.dbf",
    "collation/col.dbf", "memo_dbt/memo.dbf", "memo_fpt/memo.dbf",
};

class ReferenceTable : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { testsupport::ResetPlatform(); }
};

TEST_P(ReferenceTable, ReadsEveryRecordAsTheOtherEngine) {
  const std::string rel = std::string("harbour/") + GetParam();
  auto expected = dbftest::ReadSidecar(testsupport::Fixture(rel + ".expect.txt"));
  testsupport::TempDir dir;
  // Working on a copy keeps the shared fixture unchanged even when the byte comparison at the end
  // fails.
  auto path = testsupport::CopyFixture(rel, dir.path());
  std::filesystem::path memo;
  // An empty extension means the table has no memo file; the memo path then stays empty and only
  // the 'M' case uses it.
  if (!expected.memoExt.empty()) {
    memo = path;
    memo.replace_extension(expected.memoExt);
    std::filesystem::copy_file(testsupport::Fixture(rel).replace_extension(expected.memoExt), memo);
  }
  // Read before the table is opened, so that a change made by opening or closing it would show
  // too.
  const std::string before = testsupport::ReadFile(path);

  auto t = Table::Open(path.string(), true);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->HeaderLength(), expected.headerLength);
  EXPECT_EQ(t->RecordLength(), expected.recordLength);
  EXPECT_EQ(t->RecCount(), expected.recCount);
  EXPECT_EQ(t->Version(), expected.versionByte);
  EXPECT_EQ(t->CodePageNumber(), 852);
  ASSERT_EQ(t->Fields().size(), expected.fields.size());
  for (std::size_t i = 0; i < expected.fields.size(); ++i) {
    const auto& f = t->Fields()[i];
    EXPECT_EQ(f.name, expected.fields[i].name);
    EXPECT_EQ(f.type, expected.fields[i].type);
    EXPECT_EQ(f.len, expected.fields[i].len);
    EXPECT_EQ(f.dec, expected.fields[i].dec);
  }

  ASSERT_EQ(expected.records.size(), expected.recCount);
  for (const auto& rec : expected.records) {
    SCOPED_TRACE("record " + std::to_string(rec.recno));
    ASSERT_TRUE(t->Read(rec.recno));
    EXPECT_EQ(t->IsDeleted(), rec.deleted);
    for (const auto& [name, want] : rec.values) {
      SCOPED_TRACE("field " + name);
      int fi = t->FieldIndex(name);
      // Stops here on a negative index, which the cast below would turn into a huge one.
      ASSERT_GE(fi, 0);
      const auto& f = t->Fields()[static_cast<std::size_t>(fi)];
      platform::Value got = t->Get(fi);
      switch (want.kind) {
        case 'C':
          EXPECT_EQ(got.text(), want.raw);
          break;
        case 'N':
          EXPECT_TRUE(got.IsNumber());
          // The sidecar holds the number as decimal text, so a small tolerance absorbs the
          // rounding of the two conversions.
          EXPECT_NEAR(got.number(), std::stod(want.raw), 1e-9);
          break;
        case 'D':
          EXPECT_TRUE(got.IsDate());
          // A blank date is expected as an empty string, so it is mapped to one instead of relying
          // on what Dtos() gives for it.
          EXPECT_EQ(got.date().Empty() ? std::string() : got.date().Dtos(), want.raw);
          break;
        case 'L':
          EXPECT_EQ(got.logical(), want.raw == "T");
          break;
        case 'M': {
          // The pointer as stored leads to the memo the other engine read.
          std::string pointer(t->Buffer() + f.offset, static_cast<std::size_t>(f.len));
          std::string text = dbftest::ReadMemo(memo, pointer);
          EXPECT_EQ(static_cast<long>(text.size()), want.memoLength);
          EXPECT_EQ(text, want.raw);
          break;
        }
        default:
          ADD_FAILURE() << "unexpected kind " << want.kind;
      }
    }
  }
  // A full scan sees the same records and flags.
  std::uint32_t seen = 0;
  // The callback gets the raw record, whose first byte is the deleted flag, "*" when set. Record
  // numbers start at 1, hence the index recno - 1.
  t->Scan([&](std::uint32_t recno, const char* rec) {
    ++seen;
    EXPECT_EQ(rec[0] == '*', expected.records[recno - 1].deleted) << recno;
  });
  // The callback cannot notice records that the scan leaves out; the count does.
  EXPECT_EQ(seen, expected.recCount);
  // Reading one past the last record must fail.
  EXPECT_FALSE(t->Read(expected.recCount + 1));
  // Closed before the file is compared, so that anything written on closing is included.
  t->Close();
  EXPECT_EQ(testsupport::ReadFile(path), before) << "a table that was only read must stay byte-identical";
}

INSTANTIATE_TEST_SUITE_P(All, ReferenceTable, ::testing::ValuesIn(kTables),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "ntx/v_p.dbf" becomes "ntx_v_p_dbf". The folder stays in the name
                           // because names must be unique and v_p.dbf occurs in two folders.
                           std::string n = info.param;
                           for (auto& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
