// Pack: what it removes, what it keeps byte for byte, the lock it keeps, and
// a process killed in the middle of it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#endif
#ifndef _WIN32
#include <sys/wait.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "helpers/dbf_capture.h"
#include "helpers/dbf_child.h"
#include "helpers/dbf_sidecar.h"
#include "platform/bytes/byte_order.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "support/testsupport.h"

namespace {

using platform::bytes::Le16;
using platform::bytes::Le32;

using platform::Date;
using platform::dbf::FieldDef;
using platform::dbf::Table;


// The table a pack of `old` must give: the same header with the new count, the
// records not flagged for deletion, the end byte. The last-update date is
// taken from `dateFrom`, so that only the rest is compared.
std::string PackedForm(const std::string& old, const std::string& dateFrom) {
  // Fixed little-endian places in the DBF header: record count in bytes 4 to 7, header length in 8
  // and 9, record length in 10 and 11. Record i, counted from 0, therefore starts at h + i * len.
  const std::size_t h = Le16(old, 8), len = Le16(old, 10);
  const std::size_t count = Le32(old, 4);
  std::string out = old.substr(0, h);
  std::uint32_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char* rec = old.data() + h + i * len;
    // The first byte of a record is its deletion flag, '*' when deleted and a space otherwise.
    if (rec[0] == '*') continue;
    out.append(rec, len);
    ++kept;
  }
  out.push_back('\x1A');
  // Low byte first: 297 kept records, 0x129, become 29 01 00 00.
  for (int i = 0; i < 4; ++i) out[4 + static_cast<std::size_t>(i)] = static_cast<char>((kept >> (8 * i)) & 0xFF);
  // Bytes 1 to 3 hold the date. With a dateFrom shorter than four bytes the date of `old` stays.
  if (dateFrom.size() >= 4) out.replace(1, 3, dateFrom.substr(1, 3));
  return out;
}

// Where two files first differ, for a readable failure; npos when equal.
std::size_t FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return std::string::npos;
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // When one string is the start of the other, this is the shorter length, so a file cut short or
  // grown still counts as different.
  return i;
}

std::vector<std::string> FolderEntries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before a test compares them
  // with a list.
  std::sort(names.begin(), names.end());
  return names;
}

class DbfPack : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::ResetPlatform(); }
  // GoogleTest builds a new fixture object for each test, so a folder listing shows only what that
  // test put there.
  testsupport::TempDir dir;
};

TEST_F(DbfPack, MemoPointersSurviveAndTheMemoFileIsUntouched) {
  for (const char* kind : {"memo_dbt", "memo_fpt"}) {
    SCOPED_TRACE(kind);
    // Each kind gets a folder of its own: both tables are called memo.dbf, and the listing at the
    // end expects exactly two files.
    testsupport::TempDir here;
    const std::string rel = std::string("harbour/") + kind + "/memo.dbf";
    const std::string memoExt = std::string(kind) == "memo_dbt" ? ".dbt" : ".fpt";
    auto path = testsupport::CopyFixture(rel, here.path());
    auto memo = testsupport::CopyFixture(std::string("harbour/") + kind + "/memo" + memoExt, here.path());
    const std::string memoBefore = testsupport::ReadFile(memo);
    auto expected = dbftest::ReadSidecar(testsupport::Fixture(rel + ".expect.txt"));

    auto t = Table::Open(path.string(), true);
    ASSERT_NE(t, nullptr);
    for (std::uint32_t r : {1u, 4u}) {
      ASSERT_TRUE(t->Read(r));
      t->SetDeleted(true);
    }
    ASSERT_TRUE(t->Pack());
    EXPECT_TRUE(t->RecordsRemoved());
    ASSERT_EQ(t->RecCount(), 4u);
    const int uwagi = t->FieldIndex("uwagi");
    const auto& f = t->Fields()[static_cast<std::size_t>(uwagi)];
    // With records 1 and 4 of the six removed, new records 1 to 4 are the old 2, 3, 5 and 6, in
    // their old order.
    const std::uint32_t keptFrom[] = {2, 3, 5, 6};
    for (std::uint32_t i = 0; i < 4; ++i) {
      ASSERT_TRUE(t->Read(i + 1));
      const auto& want = expected.records[keptFrom[i] - 1];
      EXPECT_EQ(t->Get(t->FieldIndex("id")).number(), keptFrom[i]);
      // The raw pointer bytes are followed into the memo file, so a pointer that was altered, or
      // moved to the wrong record, gives a text other than the sidecar's.
      std::string pointer(t->Buffer() + f.offset, static_cast<std::size_t>(f.len));
      EXPECT_EQ(dbftest::ReadMemo(memo, pointer), want.values.at("UWAGI").raw) << "record " << keptFrom[i];
    }
    t->Close();
    EXPECT_EQ(testsupport::ReadFile(memo), memoBefore);
    std::vector<std::string> files = {"memo" + memoExt, "memo.dbf"};
    // The list starts out of order for one kind, since memo.dbf sorts before memo.dbt.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(FolderEntries(here.path()), files) << "no temporary file is left behind";
  }
}

TEST_F(DbfPack, RemovesFlaggedRecordsKeepingTheOthersByteForByte) {
  auto path = testsupport::CopyFixture("harbour/ntx/ks_dok.dbf", dir.path());
  auto expected = dbftest::ReadSidecar(testsupport::Fixture("harbour/ntx/ks_dok.dbf.expect.txt"));
  const std::string old = testsupport::ReadFile(path);
  {
    auto t = Table::Open(path.string(), true);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Pack());
    EXPECT_EQ(t->RecCount(), 297u);
    // The table goes on working after the pack: a change and an append.
    ASSERT_TRUE(t->Read(1));
    ASSERT_TRUE(t->Put(t->FieldIndex("z"), std::string("\x10")));
    ASSERT_EQ(t->Append(), 298u);
    ASSERT_TRUE(t->Put(t->FieldIndex("lpp"), 999));
  }
  // Read only after the block has destroyed the table, so the change and the append made after the
  // pack are in the file.
  const std::string now = testsupport::ReadFile(path);
  std::string want = PackedForm(old, now);
  const std::size_t h = Le16(old, 8), len = Le16(old, 10);
  // Offset 11 in record 1: one byte of deletion flag, then lpp.
  want[h + 11] = '\x10';  // z follows the ten bytes of lpp
  auto blank = std::string(len, ' ');
  // A numeric field is right-aligned: seven spaces and three digits fill the width of 10.
  std::string lpp = "       999";
  blank.replace(1, 10, lpp);
  // The appended record goes in front of the end byte, which must stay last.
  want.insert(want.size() - 1, blank);
  // 298 is 0x12A, so the two low count bytes become 2A and 01; the upper two are already zero.
  want[4] = static_cast<char>(298 & 0xFF);
  want[5] = static_cast<char>(298 >> 8);
  EXPECT_EQ(FirstDifference(now, want), std::string::npos) << "sizes " << now.size() << " and " << want.size();

  auto t = Table::Open(path.string(), true);
  ASSERT_NE(t, nullptr);
  std::uint32_t recno = 0;
  for (const auto& rec : expected.records) {
    if (rec.deleted) continue;
    // recno moves on only for records kept, which pairs each of them in the sidecar with its new
    // number. The appended record 298 has no partner there and is not visited.
    ASSERT_TRUE(t->Read(++recno));
    EXPECT_FALSE(t->IsDeleted());
    EXPECT_EQ(t->Get(t->FieldIndex("nazwa")).text(), rec.values.at("NAZWA").raw);
  }
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"ks_dok.dbf"}));
}

TEST_F(DbfPack, NothingToRemoveLeavesTheFileAsItWas) {
  auto path = testsupport::CopyFixture("harbour/ntx/v_p.dbf", dir.path());
  const std::string old = testsupport::ReadFile(path);
  {
    auto t = Table::Open(path.string(), true);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Pack());
    EXPECT_EQ(t->RecCount(), 2000u);
  }
  // The whole file is compared, date included, so a pack with nothing to remove must not even
  // stamp a new date.
  EXPECT_EQ(testsupport::ReadFile(path), old);
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"v_p.dbf"}));
}

TEST_F(DbfPack, NeedsExclusiveUseAndKeepsItAcrossTheReplacement) {
  auto path = testsupport::CopyFixture("harbour/ntx/ks_dok.dbf", dir.path()).string();
  const std::string old = testsupport::ReadFile(path);
  {
    dbftest::CaptureErrors errors;
    auto shared = Table::Open(path, false);
    ASSERT_NE(shared, nullptr);
    EXPECT_FALSE(shared->Pack());
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.errors[0]->fileName.text(), path);
  }
  EXPECT_EQ(testsupport::ReadFile(path), old);

  auto t = Table::Open(path, true);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->Pack());
  // Another process still finds the (new) table held.
  dbftest::Child probe(
      [&] {
        dbftest::CaptureErrors errors;
        // Exit code 1 means the table could be opened, 2 that it was refused with something other
        // than one sharing violation.
        if (Table::Open(path, false) != nullptr) return 1;
        return errors.errors.size() == 1 && errors.OsCode() == platform::kOsSharingViolation ? 0 : 2;
      },
      false);
  EXPECT_EQ(probe.Wait(), 0);
  t->Close();
  const std::string now = testsupport::ReadFile(path);
  EXPECT_EQ(FirstDifference(now, PackedForm(old, now)), std::string::npos);
}

TEST_F(DbfPack, ZapLeavesTheHeaderAlone) {
  auto path = testsupport::CopyFixture("harbour/ntx/ks_dok.dbf", dir.path());
  const std::string old = testsupport::ReadFile(path);
  {
    auto t = Table::Open(path.string(), true);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Zap());
    EXPECT_EQ(t->RecCount(), 0u);
    EXPECT_FALSE(t->Read(1));
  }
  const std::string now = testsupport::ReadFile(path);
  const std::size_t h = Le16(old, 8);
  // An empty table is the header and the end byte.
  ASSERT_EQ(now.size(), h + 1);
  EXPECT_EQ(Le32(now, 4), 0u);
  // The comparison starts at byte 8, past the date and the count, and covers the field
  // descriptors.
  EXPECT_EQ(now.substr(8, h - 8), old.substr(8, h - 8));
  EXPECT_EQ(now.back(), '\x1A');
}

// A child packs a large table and is killed at a random moment; the table
// must then be exactly the old one or exactly the packed one.
#ifndef _WIN32
TEST_F(DbfPack, KilledInTheMiddleLeavesTheOldOrTheNewTableWhole) {
  const std::string path = (dir.path() / "v_p.dbf").string();
  const int records = 200000;
  {
    auto t = Table::Create(path, {{"lpp", 'N', 10, 0}, {"kor_fisk", 'C', 1, 0}, {"z", 'C', 1, 0},
                                  {"lpp_ks", 'N', 10, 0}, {"data", 'D', 8, 0}});
    ASSERT_NE(t, nullptr);
    for (int i = 1; i <= records; ++i) {
      t->Append();
      t->Put(0, i);
      t->Put(3, records - i);
      // Months run from 1 to 12 and days from 1 to 28, so every date exists: i = 29 gives 2 June.
      t->Put(4, Date::FromYmd(2023, 1 + i % 12, 1 + i % 28));
      if (i % 3 == 0) t->SetDeleted(true);
    }
  }
  const std::string old = testsupport::ReadFile(path);
  const std::string packed = PackedForm(old, old);

  // How long a pack takes here, to spread the kills over it.
  auto start = std::chrono::steady_clock::now();
  {
    dbftest::Child once([&] {
      auto t = Table::Open(path, true);
      return t && t->Pack() ? 0 : 1;
    }, false);
    ASSERT_EQ(once.Wait(), 0);
  }
  const auto packTime = std::chrono::steady_clock::now() - start;
  {
    const std::string now = testsupport::ReadFile(path);
    ASSERT_EQ(FirstDifference(now, PackedForm(old, now)), std::string::npos);
  }
  // The span is a quarter longer than the measured time, and at least 2000 us, so some delays can
  // fall after the pack: 8000 us measured gives 0 to 10000.
  const long long spanUs =
      std::max<long long>(2000, std::chrono::duration_cast<std::chrono::microseconds>(packTime).count() * 5 / 4);

  // The fixed seed repeats the random sequence, but the delays still scale with the measured span.
  std::mt19937 random(20240611);
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testsupport::WriteFile(path, old);
    const long long delayUs = std::uniform_int_distribution<long long>(0, spanUs)(random);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child leaves through _exit, which runs no destructors: the table is never closed, and
      // a finished round shows what Pack alone left in the file.
      auto t = Table::Open(path, true);
      ::_exit(t && t->Pack() ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    ::kill(pid, SIGKILL);
    // Waiting makes sure the child has ended, and its hold on the table with it, before the file
    // is read. The status is not checked, as the child may have finished before the kill.
    int status = 0;
    ::waitpid(pid, &status, 0);

    const std::string now = testsupport::ReadFile(path);
    if (now == old) {
      ++sawOld;
    } else {
      ASSERT_EQ(now.size(), packed.size()) << "neither the old nor the packed table";
      // A plain comparison inside ASSERT_TRUE keeps files of several megabytes out of the failure
      // message.
      ASSERT_TRUE(now == PackedForm(old, now)) << "neither the old nor the packed table";
      ++sawNew;
    }
    // Whatever is there opens and reads.
    dbftest::CaptureErrors errors;
    auto t = Table::Open(path, true);
    ASSERT_NE(t, nullptr);
    // Every third record was flagged: 200000 / 3 gives 66666, which leaves 133334.
    EXPECT_EQ(t->RecCount(), now == old ? static_cast<std::uint32_t>(records) : static_cast<std::uint32_t>(records - records / 3));
    EXPECT_TRUE(errors.errors.empty());
  }
  // How the rounds split depends on timing, so only the sum is checked and the split is printed.
  EXPECT_EQ(sawOld + sawNew, 30);
  std::printf("pack of %d records: %lld us; killed before the replacement %d times, after %d times\n", records,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(packTime).count()), sawOld,
              sawNew);
}
#else
TEST_F(DbfPack, KilledInTheMiddleLeavesTheOldOrTheNewTableWhole) {
  GTEST_SKIP() << "needs fork to kill a writer at a random moment";
}
#endif

}  // namespace
