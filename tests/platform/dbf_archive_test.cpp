// The archive of the records a pack removes: the records byte for byte, their
// memo texts in the archive's own memo file, appended to across packs, and
// nothing removed when the archive cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "dbesys/dbesys.h"
#include "helpers/dbf_capture.h"
#include "helpers/dbf_sidecar.h"
#include "platform/dbf/archive.h"
#include "platform/dbf/table.h"
#include "platform/settings/settings.h"
#include "platform/workarea/workarea.h"
#include "support/hold_file.h"
#include "support/testsupport.h"

namespace {

using platform::dbf::Table;

struct Record {
  std::string bytes;  // the deleted flag included
  std::vector<std::string> memos;  // the text of each memo field
};

// Every record of a table with the texts its memo fields point to.
std::vector<Record> Records(const std::filesystem::path& table, const std::filesystem::path& memo) {
  auto t = Table::Open(table.string(), false);
  if (!t) throw std::runtime_error("cannot open " + table.string());
  std::vector<Record> out;
  for (std::uint32_t i = 1; i <= t->RecCount(); ++i) {
    t->Read(i);
    Record r{std::string(t->Buffer(), static_cast<std::size_t>(t->RecordLength())), {}};
    for (const auto& f : t->Fields()) {
      if (f.type != 'M') continue;
      r.memos.push_back(dbftest::ReadMemo(memo, r.bytes.substr(static_cast<std::size_t>(f.offset),
                                                               static_cast<std::size_t>(f.len))));
      r.bytes.replace(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.len),
                      static_cast<std::size_t>(f.len), '.');  // pointers differ between the files
    }
    out.push_back(r);
  }
  return out;
}

bool operator==(const Record& a, const Record& b) { return a.bytes == b.bytes && a.memos == b.memos; }

class DbfArchive : public testsupport::PlatformTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    dbeSys();
    const std::string memoExt = GetParam();
    const std::string folder = memoExt == ".dbt" ? "harbour/memo_dbt/" : "harbour/memo_fpt/";
    table = testsupport::CopyFixture(folder + "memo.dbf", dir.path());
    memo = testsupport::CopyFixture(folder + "memo" + memoExt, dir.path());
    archive = dir.path() / "usun.dbf";
    archiveMemo = dir.path() / ("usun" + memoExt);
  }
  testsupport::TempDir dir;
  std::filesystem::path table, memo, archive, archiveMemo;
};

TEST_P(DbfArchive, FlaggedRecordsAreAppendedWithTheirMemoTexts) {
  const auto before = Records(table, memo);
  const std::string memoBefore = testsupport::ReadFile(memo);
  ASSERT_EQ(before.size(), 6u);
  ASSERT_EQ(before[2].memos.at(0).size(), 750u) << "a memo text of two blocks and more";
  std::vector<Record> expected;
  // Two packs' worth: records 1 and 3 (with memo texts), then 5 and 2 (an
  // empty memo among them).
  for (const std::vector<std::uint32_t>& flagged : {std::vector<std::uint32_t>{1, 3}, {2, 5}}) {
    {
      auto t = Table::Open(table.string(), true);
      ASSERT_TRUE(t);
      for (std::uint32_t r : flagged) {
        t->Read(r);
        t->SetDeleted(true);
      }
      dbftest::CaptureErrors errors;
      EXPECT_TRUE(platform::dbf::AppendDeletedRecords(*t, archive.string()));
      EXPECT_TRUE(errors.errors.empty());
      t->Close();
    }
    for (std::uint32_t r = 1; r <= before.size(); ++r) {
      if (std::find(flagged.begin(), flagged.end(), r) == flagged.end()) continue;
      Record want = before[r - 1];
      want.bytes[0] = '*';
      expected.push_back(want);
    }
    EXPECT_EQ(Records(archive, archiveMemo), expected);
    // Unflag them again for the next round: the archive is appended to.
    auto t = Table::Open(table.string(), true);
    for (std::uint32_t r : flagged) {
      t->Read(r);
      t->SetDeleted(false);
    }
  }
  EXPECT_EQ(testsupport::ReadFile(memo), memoBefore) << "the table's own memo file is only read";
  // The archive is a table like any other: its header is the table's.
  auto a = Table::Open(archive.string(), false);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->RecCount(), 4u);
  auto t = Table::Open(table.string(), false);
  EXPECT_EQ(a->HeaderBytes().substr(8), t->HeaderBytes().substr(8));
}

TEST_P(DbfArchive, APackWhoseArchiveCannotBeWrittenRemovesNothing) {
  platform::Set(platform::kSetExclusive, true);
  // An archive of other fields, and one that another program holds.
  for (bool otherFields : {true, false}) {
    SCOPED_TRACE(otherFields ? "other fields" : "held elsewhere");
    std::filesystem::remove(archive);
    testsupport::CopyFixture("harbour/ntx/v_p.dbf", dir.path(), "usun.dbf");
    if (!otherFields) {
      // Same fields: an archive written by an earlier pack, then held.
      std::filesystem::remove(archive);
      auto t = Table::Open(table.string(), true);
      t->Read(6);
      t->SetDeleted(true);
      ASSERT_TRUE(platform::dbf::AppendDeletedRecords(*t, archive.string()));
      t->SetDeleted(false);
      t->Close();
    }
    const std::string archived = testsupport::ReadFile(archive);
    const std::string tableBefore = testsupport::ReadFile(table);
    std::optional<testsupport::HeldFile> held;
    if (!otherFields) {
      held.emplace(archive);
      ASSERT_TRUE(held->Held());
    }
    dbftest::CaptureErrors errors;
    ASSERT_TRUE(platform::DbUseArea(table.string(), "t"));
    platform::DbGoto(2);
    platform::DbDelete();
    platform::DbPack(archive.string());
    EXPECT_EQ(platform::LastRec(), 6u) << "nothing removed";
    platform::DbCloseArea();
    held.reset();
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_FALSE(errors.errors[0]->canDefault.logical());
    EXPECT_EQ(errors.errors[0]->fileName.text(), archive.string());
    EXPECT_EQ(testsupport::ReadFile(archive), archived) << "the archive is as it was";
    auto t = Table::Open(table.string(), true);
    t->Read(2);
    EXPECT_TRUE(t->IsDeleted()) << "the record is still there, flagged";
    t->SetDeleted(false);
    t->Close();
    EXPECT_EQ(testsupport::ReadFile(table).substr(4), tableBefore.substr(4));
  }
}

// A pack with the archive, then the restore from it: the table holds every
// record again, its memo texts in the table's own memo file, and the archive
// is left empty.
TEST_P(DbfArchive, ARestoreBringsTheRecordsBackWithTheirMemoTexts) {
  auto sorted = [](std::vector<Record> r) {
    std::sort(r.begin(), r.end(), [](const Record& a, const Record& b) { return a.bytes < b.bytes || (a.bytes == b.bytes && a.memos < b.memos); });
    return r;
  };
  const auto before = Records(table, memo);
  {
    auto t = Table::Open(table.string(), true);
    ASSERT_TRUE(t);
    for (std::uint32_t r : {1u, 3u, 4u}) {
      t->Read(r);
      t->SetDeleted(true);
    }
    platform::dbf::ArchiveForPack kept;
    ASSERT_TRUE(kept.Prepare(*t, archive.string()));
    ASSERT_TRUE(kept.WriteNote(*t));
    ASSERT_TRUE(t->Pack());
    ASSERT_TRUE(kept.Commit());
    t->Close();
  }
  ASSERT_EQ(Records(table, memo).size(), 3u);
  {
    auto t = Table::Open(table.string(), true);
    ASSERT_TRUE(t);
    dbftest::CaptureErrors errors;
    std::uint32_t restored = 0;
    // Record 4 comes back flagged, the others not.
    auto shape = [](std::size_t i, char* rec) { rec[0] = i == 2 ? '*' : ' '; };
    EXPECT_TRUE(platform::dbf::RestoreFromArchive(*t, archive.string(), shape, [] { return true; }, &restored));
    EXPECT_TRUE(errors.errors.empty());
    EXPECT_EQ(restored, 3u);
    t->Close();
  }
  auto expected = before;
  expected[3].bytes[0] = '*';
  EXPECT_EQ(sorted(Records(table, memo)), sorted(expected));
  auto a = Table::Open(archive.string(), false);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->RecCount(), 0u);
  a->Close();
  EXPECT_FALSE(std::filesystem::exists(table.string() + ".restore"));
}

INSTANTIATE_TEST_SUITE_P(MemoFiles, DbfArchive, ::testing::Values(".dbt", ".fpt"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace
