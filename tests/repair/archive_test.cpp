// The archive of removed entries: every entry a repair's pack removes is kept,
// byte for byte, in temp\usun\firmaN_v_p.dbf or firmaN_v_z.dbf, across runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/bytes/byte_order.h"
#include "platform/dbf/table.h"
#include "platform/text/cp852.h"
#include "repair/register_pass.h"
#include "repair/repair_fixture.h"
#include "support/memo_files.h"

using repairtest::Doc;
using repairtest::EntriesAsSuch;
using repairtest::Entry;
using repairtest::RawRecord;

namespace {

constexpr std::size_t kZ = repairtest::kMarkerOffset;

// What the pack of a repaired register removes, in physical order: the
// entries flagged before the run as they were, and every entry of a duplicate
// group flagged and marked.
std::vector<RawRecord> Removed(const std::vector<pkgbuild::RegisterEntry>& entries, const std::vector<RawRecord>& before,
                               bool sales) {
  std::map<std::string, int> count;
  auto key = [&](const pkgbuild::RegisterEntry& e) {
    return std::to_string(static_cast<long>(e.lpp)) + (sales ? e.kor_fisk : std::string());
  };
  for (const auto& e : entries)
    if (!e.deleted) ++count[key(e)];
  bool repaired = false;
  for (const auto& [k, n] : count) repaired = repaired || n > 1;
  std::vector<RawRecord> out;
  if (!repaired) return out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    RawRecord r = before[i];
    if (!entries[i].deleted) {
      if (count[key(entries[i])] < 2) continue;
      r.deleted = true;
      r.bytes[0] = '*';
      r.bytes[kZ] = repair::Marker()[0];
    }
    out.push_back(r);
  }
  return out;
}

// A table's header without its record count and date: version, lengths, fields.
std::string Structure(const std::filesystem::path& table) {
  const std::string bytes = testsupport::ReadFile(table);
  const std::size_t length = platform::bytes::Le16(bytes, 8);
  return bytes.substr(0, 1) + bytes.substr(8, length - 8);
}

std::vector<RawRecord> Concat(std::vector<RawRecord> a, const std::vector<RawRecord>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Archive : public repairtest::RepairRun {
 protected:
  std::filesystem::path ArchiveOf(int company, const char* table) const {
    return root() / "temp" / "usun" / ("firma" + std::to_string(company) + "_" + table + ".dbf");
  }
};

pkgbuild::Company Twelve(bool secondRun) {
  pkgbuild::Company c;
  c.number = 12;
  if (!secondRun) {
    c.sales = {Entry(1, " ", 1), Entry(2, " ", 2), Entry(1, " ", 3), Entry(7, " ", 4, true),
               Entry(3, "K", 5), Entry(3, "K", 6), Entry(3, "K", 7)};
    c.purchase = {Entry(5, " ", 1), Entry(5, "K", 2), Entry(6, " ", 3, true), Entry(8, " ", 4)};
  } else {
    c.sales = {Entry(2, " ", 2), Entry(9, " ", 8), Entry(9, " ", 9), Entry(4, " ", 1, true)};
    c.purchase = {Entry(8, " ", 4)};
  }
  for (int d = 1; d <= 9; ++d) c.documents.push_back(Doc(d));
  return c;
}

TEST_F(Archive, HoldsExactlyTheRemovedEntriesAndWithTheRegisterEveryEntryThatWasThere) {
  pkgbuild::Company clean;
  clean.number = 3;
  clean.sales = {Entry(1, " ", 1), Entry(2, " ", 2, true)};  // no duplicate: nothing is packed
  clean.purchase = {Entry(1, " ", 1)};
  clean.documents = {Doc(1), Doc(2)};
  pkgbuild::Package p;
  p.companies = {clean, Twelve(false), pkgbuild::Generate(20, 200, 4, 3, 3)};
  Build(p);

  struct Register {
    int company;
    const char* table;
    bool sales;
    const std::vector<pkgbuild::RegisterEntry>* entries;
    std::vector<RawRecord> before;
  };
  std::vector<Register> registers;
  for (const auto& c : package_.companies) {
    registers.push_back({c.number, "v_p", true, &c.sales, repairtest::ReadRaw(Company(c.number) / "v_p.dbf")});
    registers.push_back({c.number, "v_z", false, &c.purchase, repairtest::ReadRaw(Company(c.number) / "v_z.dbf")});
  }

  ASSERT_EQ(Run(), 0);

  std::vector<RawRecord> firstRun;
  for (const auto& r : registers) {
    SCOPED_TRACE(std::to_string(r.company) + r.table);
    const auto removed = Removed(*r.entries, r.before, r.sales);
    const auto archive = ArchiveOf(r.company, r.table);
    if (removed.empty()) {
      EXPECT_FALSE(std::filesystem::exists(archive)) << "a register that was not packed has no archive";
      continue;
    }
    ASSERT_TRUE(std::filesystem::exists(archive));
    const auto archived = repairtest::ReadRaw(archive);
    EXPECT_EQ(archived, removed);
    const auto kept = repairtest::ReadRaw(Company(r.company) / (std::string(r.table) + ".dbf"));
    EXPECT_EQ(EntriesAsSuch(Concat(kept, archived)), EntriesAsSuch(r.before)) << "nothing is lost";
    EXPECT_EQ(Structure(archive), Structure(Company(r.company) / (std::string(r.table) + ".dbf")))
        << "the archive has the register's structure";
    if (r.company == 12 && r.sales) firstRun = archived;
  }
  ASSERT_FALSE(firstRun.empty());

  // A second run on company 12 with other duplicates: its archive grows.
  pkgbuild::Package again;
  again.companies = {Twelve(true)};
  Build(again);
  const auto before = repairtest::ReadRaw(Company(12) / "v_p.dbf");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(repairtest::ReadRaw(ArchiveOf(12, "v_p")),
            Concat(firstRun, Removed(package_.companies[0].sales, before, true)));
}

TEST_F(Archive, ARunThatCannotKeepTheRemovedEntriesRemovesNone) {
  pkgbuild::Package p;
  p.companies = {Twelve(false)};
  Build(p);
  // An archive of another structure stands where the sales register's goes.
  std::filesystem::create_directories(root() / "temp" / "usun");
  std::filesystem::copy_file(Company(12) / "vat_ptu.dbf", ArchiveOf(12, "v_p"));
  const std::string archive = testsupport::ReadFile(ArchiveOf(12, "v_p"));
  const auto before = repairtest::ReadRaw(Company(12) / "v_p.dbf");

  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_NE(reported_[0]->fileName.text().find("firma12_v_p.dbf"), std::string::npos);
  auto after = repairtest::ReadRaw(Company(12) / "v_p.dbf");
  ASSERT_EQ(after.size(), before.size()) << "no entry removed";
  // Nor hidden: every record keeps its deletion flag; only the marks changed.
  for (std::size_t i = 0; i < after.size(); ++i) {
    after[i].bytes[kZ] = before[i].bytes[kZ];
    EXPECT_EQ(after[i], before[i]) << "record " << i + 1;
  }
  EXPECT_EQ(testsupport::ReadFile(ArchiveOf(12, "v_p")), archive);
}

// A register with a .dbt memo file of dBASE III layout, whatever its version
// byte says of it (0x83, 0x87, or a plain 0x03 its writer left): the entries
// the repair removes go to the archive with their memo texts, in a .dbt of
// the same layout, and the kept entries keep theirs.
class MemoArchive : public Archive, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(MemoArchive, RemovedEntriesKeepTheirMemoTextsInAnArchiveOfTheRegistersKind) {
  pkgbuild::Package p;
  p.companies = {Twelve(false)};
  p.companies[0].memoRegisters = true;
  Build(p);
  const auto table = Company(12) / "v_p.dbf";
  int memoOffset = 0, memoLength = 0, linkOffset = 0;
  {
    auto t = platform::dbf::Table::Open(table.string(), false);
    ASSERT_TRUE(t);
    const auto& f = t->Fields();
    memoOffset = f.at(static_cast<std::size_t>(t->FieldIndex("UWAGI"))).offset;
    memoLength = f.at(static_cast<std::size_t>(t->FieldIndex("UWAGI"))).len;
    linkOffset = f.at(static_cast<std::size_t>(t->FieldIndex("LPP_KS"))).offset;
  }
  // Each entry gets its own text (one over two blocks), found again by its
  // link to the document book, which is unique here.
  const auto before = repairtest::ReadRaw(table);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < before.size(); ++i)
    texts.push_back("uwaga do pozycji " + std::to_string(i + 1) + (i == 2 ? std::string(900, '.') : std::string()));
  std::vector<std::uint32_t> blocks;
  const std::string memo = testsupport::MakeMemoFile(testsupport::MemoLayout::Dbase3, 512, texts, blocks);
  testsupport::WriteFile(Company(12) / "v_p.dbt", memo);
  std::string bytes = testsupport::ReadFile(table);
  bytes[0] = static_cast<char>(GetParam());
  std::map<std::string, std::string> textOfLink;
  for (std::size_t i = 0; i < before.size(); ++i) {
    testsupport::PutMemoPointer(bytes, static_cast<std::uint32_t>(i + 1), memoOffset, memoLength, blocks[i]);
    textOfLink[before[i].bytes.substr(static_cast<std::size_t>(linkOffset), 10)] = texts[i];
  }
  testsupport::WriteFile(table, bytes);

  ASSERT_EQ(Run(), 0) << (reported_.empty() ? "" : reported_[0]->description.text());

  // Every entry, kept or archived, still reads its own text.
  const auto textsOf = [&](const std::filesystem::path& t, const std::string& memoFile) {
    std::vector<std::string> out;
    const std::string m = testsupport::ReadFile(memoFile);
    for (const auto& r : repairtest::ReadRaw(t)) {
      const std::string pointer = r.bytes.substr(static_cast<std::size_t>(memoOffset), static_cast<std::size_t>(memoLength));
      const std::string text = testsupport::MemoFileText(testsupport::MemoLayout::Dbase3, m, std::stoul(pointer));
      EXPECT_EQ(text, textOfLink.at(r.bytes.substr(static_cast<std::size_t>(linkOffset), 10)));
      out.push_back(text);
    }
    return out;
  };
  const auto archive = ArchiveOf(12, "v_p");
  ASSERT_TRUE(std::filesystem::exists(archive));
  EXPECT_EQ(static_cast<std::uint8_t>(testsupport::ReadFile(archive)[0]), GetParam());
  const auto archiveMemo = root() / "temp" / "usun" / "firma12_v_p.dbt";
  ASSERT_TRUE(std::filesystem::exists(archiveMemo));
  EXPECT_FALSE(std::filesystem::exists(root() / "temp" / "usun" / "firma12_v_p.fpt"));
  EXPECT_FALSE(std::filesystem::exists(Company(12) / "v_p.fpt"));
  EXPECT_EQ(testsupport::ReadFile(Company(12) / "v_p.dbt"), memo) << "the register's memo file is only read";
  const auto archived = textsOf(archive, archiveMemo.string());
  const auto kept = textsOf(table, (Company(12) / "v_p.dbt").string());
  EXPECT_EQ(archived.size(), 6u) << "the duplicates and the entry flagged before the run";
  EXPECT_EQ(archived.size() + kept.size(), before.size());
}

INSTANTIATE_TEST_SUITE_P(VersionBytes, MemoArchive, ::testing::Values(0x83, 0x87, 0x03),
                         [](const auto& info) {
                           char name[8];
                           std::snprintf(name, sizeof name, "v%02X", info.param);
                           return std::string(name);
                         });

}  // namespace
