// The undo of repairs (`--restore`): the entries that repairs removed come
// back from temp\usun\ into their registers, the documents' markers are as
// before the repairs, and the registers' orders fit them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "dbesys/dbesys.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "platform/text/cp852.h"
#include "platform/workarea/workarea.h"
#include "repair/register_pass.h"
#include "repair/repair_fixture.h"
#include "repair/restore_run.h"
#include "support/hold_file.h"

using repairtest::Doc;
using repairtest::Entry;
using repairtest::RawRecord;

using namespace platform::literals;

namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kZ = 12;  // offset of the marker field in a register record
const std::string kMarker(1, '\x10');

// A register's records as a sorted list of their bytes, the deleted flag
// included, the marker field blanked.
std::vector<std::string> Entries(const std::vector<RawRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) {
    std::string b = r.bytes;
    b[kZ] = ' ';
    out.push_back(b);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::map<std::string, std::string> Snapshot(const stdfs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[stdfs::relative(e.path(), root).generic_string()] = testsupport::ReadFile(e.path());
  return files;
}

class Restore : public repairtest::RepairRun {
 protected:
  // The repair, letting go of the base table it holds to the process's end.
  int Repair() {
    const int status = Run();
    platform::dbf::Table::ReleaseKeptHolds();
    return status;
  }

  // The undo's routine in the package's root, as the program runs it.
  int RunRestore(int company) {
    testsupport::ChangeDir cd(dir_.path());
    dbeSys();
    int status = 0;
    try {
      status = repair::RestoreRun(company);
    } catch (const platform::QuitException& q) {
      status = q.status;
    } catch (const platform::BreakException&) {
      status = 1;
    }
    platform::DbCloseAll();
    // The undo holds the base table to the process's end, as the run does;
    // the test reads every file afterwards.
    platform::dbf::Table::ReleaseKeptHolds();
    return status;
  }

  stdfs::path Register(int company, const char* table) const {
    return Company(company) / (std::string(table) + ".dbf");
  }

  // Every order of the register's structural index walks every record once,
  // and the orders on a number walk it in its order.
  void ExpectOrdersFit(int company, const char* table) {
    SCOPED_TRACE(std::string("orders of ") + table + " of company " + std::to_string(company));
    const auto path = Register(company, table);
    const auto records = repairtest::ReadRecords(path);
    const auto tags = repairtest::StructuralTags(path);
    ASSERT_FALSE(tags.empty());
    for (const auto& tag : tags) {
      const auto order = repairtest::TagOrder(path, tag);
      std::vector<std::uint32_t> sorted = order;
      std::sort(sorted.begin(), sorted.end());
      std::vector<std::uint32_t> all(records.size());
      for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint32_t>(i + 1);
      EXPECT_EQ(sorted, all) << tag;
      const char* field = tag == "LPP" ? "LPP" : tag == "LPK" ? "LPP_KS" : nullptr;
      if (!field) continue;
      for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_LE(records[order[i - 1] - 1].at(field).number(), records[order[i] - 1].at(field).number()) << tag;
    }
  }
};

pkgbuild::Company Twelve() {
  pkgbuild::Company c;
  c.number = 12;
  c.sales = {Entry(1, " ", 1), Entry(2, " ", 2), Entry(1, " ", 3), Entry(7, " ", 4, true),
             Entry(3, "K", 5), Entry(3, "K", 6), Entry(3, "K", 7)};
  c.purchase = {Entry(5, " ", 1), Entry(5, " ", 6), Entry(6, " ", 3, true), Entry(8, " ", 4)};
  for (int d = 1; d <= 9; ++d) c.documents.push_back(Doc(d));
  // Marked before the repair: one document of a duplicate the repair
  // removes (in both registers), one of no duplicate.
  c.documents[5].z = kMarker;
  c.documents[8].z = kMarker;
  return c;
}

pkgbuild::Package ThreeCompanies() {
  pkgbuild::Company clean;
  clean.number = 3;
  clean.sales = {Entry(1, " ", 1), Entry(2, " ", 2, true)};
  clean.purchase = {Entry(1, " ", 1)};
  clean.documents = {Doc(1), Doc(2)};
  pkgbuild::Company generated = pkgbuild::Generate(20, 60, 3, 3, 2);
  generated.memoRegisters = true;
  pkgbuild::Package p;
  p.companies = {clean, Twelve(), generated};
  return p;
}

TEST_F(Restore, ARepairThenARestoreGiveBackEveryEntryAndEveryDocumentMarker) {
  Build(ThreeCompanies());
  std::map<std::string, std::vector<RawRecord>> before;
  for (int n : {3, 12, 20})
    for (const char* t : {"v_p", "v_z", "ks_dok"}) before[std::to_string(n) + t] = repairtest::ReadRaw(Register(n, t));

  ASSERT_EQ(Repair(), 0);
  ASSERT_LT(repairtest::ReadRaw(Register(12, "v_p")).size(), before["12v_p"].size()) << "the repair removed entries";
  ASSERT_NE(repairtest::ReadRaw(Register(12, "ks_dok")), before["12ks_dok"]) << "and marked documents";
  std::map<std::string, std::vector<RawRecord>> repaired;
  for (int n : {3, 12, 20})
    for (const char* t : {"v_p", "v_z"}) repaired[std::to_string(n) + t] = repairtest::ReadRaw(Register(n, t));

  ASSERT_EQ(RunRestore(0), 0);
  EXPECT_TRUE(reported_.empty());
  // The orders were rebuilt by the restore itself: no index is left for the
  // next open to rebuild.
  for (const auto& [name, bytes] : Snapshot(root()))
    EXPECT_EQ(name.find(".rebuild"), std::string::npos) << name;
  for (int n : {3, 12, 20}) {
    SCOPED_TRACE("company " + std::to_string(n));
    for (const char* t : {"v_p", "v_z"}) {
      SCOPED_TRACE(t);
      // Every entry once, the duplicates visible again, the records flagged
      // before the repair flagged again.
      EXPECT_EQ(Entries(repairtest::ReadRaw(Register(n, t))), Entries(before[std::to_string(n) + t]));
      for (const auto& r : repairtest::ReadRaw(Register(n, t))) EXPECT_EQ(r.bytes[kZ], ' ');
      ExpectOrdersFit(n, t);
    }
    // Each document's marker as before the repair, the ones that were
    // marked already included.
    EXPECT_EQ(repairtest::ReadRaw(Register(n, "ks_dok")), before[std::to_string(n) + "ks_dok"]);
  }

  // A second restore finds nothing to bring back and changes nothing.
  const auto restored = Snapshot(root());
  EXPECT_EQ(RunRestore(0), 0);
  EXPECT_EQ(Snapshot(root()), restored);

  // The next repair removes the restored duplicates again.
  const std::string listBefore = testsupport::ReadFile(root() / "temp" / "usun" / "usuniete.csv");
  ASSERT_EQ(Repair(), 0);
  for (int n : {3, 12, 20})
    for (const char* t : {"v_p", "v_z"})
      EXPECT_EQ(repairtest::ReadRaw(Register(n, t)), repaired[std::to_string(n) + t]) << n << t;

  // The list of removed entries: the undo said once for each archive it
  // emptied, and the entries of the repair after it listed again from the
  // archive's first record (the archive was emptied, so its numbers start
  // anew).
  const std::string list = testsupport::ReadFile(root() / "temp" / "usun" / "usuniete.csv");
  ASSERT_EQ(list.compare(0, listBefore.size(), listBefore), 0) << "what the list held stays";
  const std::string undone = platform::cp852::ToUtf8(std::string("cofnięcie naprawy: zapisy archiwum wróciły do rejestru"_cp));
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const auto usun = Snapshot(root() / "temp" / "usun");
  const std::size_t archives = static_cast<std::size_t>(
      std::count_if(usun.begin(), usun.end(), [](const auto& f) { return f.first.ends_with(".dbf"); }));
  EXPECT_EQ(count(listBefore, undone), archives) << "one undo line per archive the restore emptied";
  const std::string added = list.substr(listBefore.size());
  EXPECT_EQ(count(added, undone), 0u);
  EXPECT_EQ(count(added, "\r\n"), count(listBefore.substr(listBefore.find("\r\n") + 2), "\r\n") - archives)
      << "the second repair lists as many entries as the first";
}

TEST_F(Restore, ACompanyNumberRestoresThatCompanyOnly) {
  Build(ThreeCompanies());
  const auto sales12 = repairtest::ReadRaw(Register(12, "v_p"));
  ASSERT_EQ(Repair(), 0);
  const auto twenty = Snapshot(Company(20));
  const auto archive20 = testsupport::ReadFile(root() / "temp" / "usun" / "firma20_v_p.dbf");

  ASSERT_EQ(RunRestore(12), 0);
  EXPECT_EQ(Entries(repairtest::ReadRaw(Register(12, "v_p"))), Entries(sales12));
  EXPECT_EQ(Snapshot(Company(20)), twenty);
  EXPECT_EQ(testsupport::ReadFile(root() / "temp" / "usun" / "firma20_v_p.dbf"), archive20);
}

TEST_F(Restore, NothingIsRestoredWhileThePackageIsInUse) {
  Build(ThreeCompanies());
  ASSERT_EQ(Repair(), 0);
  // The run holds the base table to the process's end.
  testsupport::ResetPlatform();
  InstallHandler();
  const auto repaired = Snapshot(root());
  testsupport::HeldFile held(root() / "baza.dbf");
  ASSERT_TRUE(held.Held());
  EXPECT_EQ(RunRestore(0), 2);
  held.Release();
  EXPECT_EQ(Snapshot(root()), repaired);
}

}  // namespace
