// The list of removed entries that a person reads, temp\usun\usuniete.csv:
// its form (UTF-8 with a byte order mark, ";" fields, decimal commas, CR LF),
// one line for each entry a pack removed, appended run after run, and the
// lines a run cut short after its pack left out added by the next run.
#include <gtest/gtest.h>

#include "platform/dbf/table.h"

#include <regex>

#include "platform/error/error.h"
#include "platform/fs/vfs.h"
#include "platform/text/cp852.h"
#include "support/fault_vfs.h"
#include "repair/repair_fixture.h"

using namespace platform::literals;
using repairtest::Doc;
using repairtest::Entry;

namespace {

namespace stdfs = std::filesystem;

using Row = std::vector<std::string>;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
const std::string kHeader =
    "Data i godzina naprawy;Firma;Rejestr;Nr pozycji;Korekta fiskalna;Data;Kontrahent;Kwota netto;"
    "Nr dokumentu;Powód usunięcia;Plik archiwum;Nr rekordu w archiwum\r\n";

// The lines after the header, each split at ";" outside quotes, quotes undone.
std::vector<Row> Rows(const std::string& list) {
  std::vector<Row> rows;
  std::size_t at = list.find("\r\n") + 2;
  while (at < list.size()) {
    const std::size_t end = list.find("\r\n", at);
    const std::string line = list.substr(at, end - at);
    at = end + 2;
    Row row(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') row.back() += line[++i];
      else if (c == '"') quoted = !quoted;
      else if (c == ';' && !quoted) row.emplace_back();
      else row.back() += c;
    }
    rows.push_back(row);
  }
  return rows;
}

// The rows without the run's date and time.
std::vector<Row> WithoutStamps(std::vector<Row> rows) {
  for (auto& r : rows) r.erase(r.begin());
  return rows;
}

pkgbuild::RegisterEntry Of(pkgbuild::RegisterEntry e, std::string_view contractor) {
  e.kontrahent = std::string(contractor);
  return e;
}

pkgbuild::Company Four(bool secondRun) {
  pkgbuild::Company c;
  c.number = 4;
  c.contractorRegisters = true;
  if (!secondRun) {
    c.sales = {Of(Entry(1, " ", 1), "Spółka Łąka"_cp), Of(Entry(2, " ", 2), "Inny"), Of(Entry(1, " ", 3), "Spółka Łąka"_cp),
               Of(Entry(5, " ", 4, true), "Żółw"_cp)};
    c.purchase = {Of(Entry(3, " ", 1), "Kowalski \"Ślusarz\"; Łódź"_cp), Of(Entry(3, "K", 2), "Kowalski \"Ślusarz\"; Łódź"_cp),
                  Of(Entry(4, " ", 3), "Inny")};
  } else {
    c.sales = {Of(Entry(2, " ", 2), "Inny"), Of(Entry(9, " ", 8), "Nowa"), Of(Entry(9, " ", 9), "Nowa")};
    c.purchase = {Of(Entry(4, " ", 3), "Inny")};
  }
  for (int d = 1; d <= 9; ++d) c.documents.push_back(Doc(d));
  return c;
}

pkgbuild::Package TwoCompaniesWithDuplicates() {
  pkgbuild::Company clean;  // nothing to remove: no line
  clean.number = 5;
  clean.contractorRegisters = true;
  clean.sales = {Of(Entry(1, " ", 1), "Czysta"), Of(Entry(1, "K", 2), "Czysta")};
  clean.purchase = {Of(Entry(1, " ", 1), "Czysta")};
  clean.documents = {Doc(1), Doc(2)};
  pkgbuild::Company seven;
  seven.number = 7;
  seven.contractorRegisters = true;
  seven.sales = {Of(Entry(6, "K", 6), "Bąk"_cp), Of(Entry(7, " ", 7), "Inny"), Of(Entry(6, "K", 5), "Bąk"_cp)};
  seven.purchase = {Of(Entry(8, " ", 8), "Inny")};
  for (int d = 1; d <= 8; ++d) seven.documents.push_back(Doc(d));
  pkgbuild::Package p;
  p.companies = {Four(false), clean, seven};
  return p;
}

const std::string kDup = "duplikat";
const std::string kEarlier = "oznaczony do usunięcia przed naprawą";

// What the first run lists: the removed records of each register in the
// order its pack kept them (physical order), registers in the order of the
// passes.
const std::vector<Row> kFirstRun = {
    {"4", "sprzedaż", "1", "", "2024.03.02", "Spółka Łąka", "100,01", "1", kDup, "firma4_v_p.dbf", "1"},
    {"4", "sprzedaż", "1", "", "2024.03.02", "Spółka Łąka", "100,01", "3", kDup, "firma4_v_p.dbf", "2"},
    {"4", "sprzedaż", "5", "", "2024.03.06", "Żółw", "100,05", "4", kEarlier, "firma4_v_p.dbf", "3"},
    {"4", "zakup", "3", "", "2024.03.04", "Kowalski \"Ślusarz\"; Łódź", "100,03", "1", kDup, "firma4_v_z.dbf", "1"},
    {"4", "zakup", "3", "K", "2024.03.04", "Kowalski \"Ślusarz\"; Łódź", "100,03", "2", kDup, "firma4_v_z.dbf", "2"},
    {"7", "sprzedaż", "6", "K", "2024.03.07", "Bąk", "100,06", "6", kDup, "firma7_v_p.dbf", "1"},
    {"7", "sprzedaż", "6", "K", "2024.03.07", "Bąk", "100,06", "5", kDup, "firma7_v_p.dbf", "2"},
};

class RemovedList : public repairtest::RepairRun {
 protected:
  stdfs::path List() const { return root() / "temp" / "usun" / "usuniete.csv"; }
  std::string ListBytes() const { return testsupport::ReadFile(List()); }
};

TEST_F(RemovedList, NamesEachRemovedEntryOnceInAFormWindowsProgramsOpenAndGrowsRunByRun) {
  Build(TwoCompaniesWithDuplicates());
  ASSERT_EQ(Run(), 0);

  const std::string first = ListBytes();
  ASSERT_EQ(first.substr(0, kBom.size()), kBom) << "UTF-8 with its byte order mark";
  EXPECT_EQ(first.substr(kBom.size(), kHeader.size()), kHeader);
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i] == '\n') {
      EXPECT_EQ(first[i - 1], '\r') << "CR LF line ends, at byte " << i;
    }
  }
  EXPECT_EQ(first.substr(first.size() - 2), "\r\n");
  EXPECT_NE(first.find(";\"Kowalski \"\"Ślusarz\"\"; Łódź\";"), std::string::npos)
      << "a field with a quote or a separator is quoted, its quotes doubled";

  const auto rows = Rows(first);
  EXPECT_EQ(WithoutStamps(rows), kFirstRun);
  const std::regex stamp(R"(\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d)");
  for (const auto& r : rows) {
    EXPECT_TRUE(std::regex_match(r[0], stamp)) << r[0];
    EXPECT_EQ(r[0], rows[0][0]) << "one date and time for the whole run";
  }

  // A second run removes more in company 4: the old lines stay byte for
  // byte, the new ones follow with their own records of the archive.
  pkgbuild::Package again;
  again.companies = {Four(true)};
  Build(again);
  ASSERT_EQ(Run(), 0);
  const std::string second = ListBytes();
  ASSERT_EQ(second.substr(0, first.size()), first);
  const auto added = Rows(second.substr(0, kBom.size() + kHeader.size()) + second.substr(first.size()));
  EXPECT_EQ(WithoutStamps(added),
            (std::vector<Row>{{"4", "sprzedaż", "9", "", "2024.03.10", "Nowa", "100,09", "8", kDup, "firma4_v_p.dbf", "4"},
                              {"4", "sprzedaż", "9", "", "2024.03.10", "Nowa", "100,09", "9", kDup, "firma4_v_p.dbf", "5"}}));

  // A run that removes nothing leaves the list as it was.
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ListBytes(), second);
}

TEST_F(RemovedList, TheNextRunListsWhatTheArchiveKeptButTheListDoesNotName) {
  // As a run cut short between a pack and the list's writing leaves it (or a
  // package whose archives were written before the list existed).
  struct Case {
    const char* name;
    std::size_t rowsKept;  // 0: no list at all
  };
  for (const Case c : {Case{"no list", 0}, Case{"the last registers' lines missing", 3}}) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(root() / "temp");
    Build(TwoCompaniesWithDuplicates());
    ASSERT_EQ(Run(), 0);
    const std::string full = ListBytes();
    if (c.rowsKept == 0) {
      stdfs::remove(List());
    } else {
      std::size_t cut = full.find("\r\n") + 2;
      for (std::size_t k = 0; k < c.rowsKept; ++k) cut = full.find("\r\n", cut) + 2;
      testsupport::WriteFile(List(), full.substr(0, cut));
    }
    ASSERT_EQ(Run(), 0) << "nothing left to repair";
    const std::string mended = ListBytes();
    EXPECT_EQ(mended.substr(0, kBom.size() + kHeader.size()), std::string(kBom) + kHeader);
    EXPECT_EQ(WithoutStamps(Rows(mended)), kFirstRun) << "every entry once, in the order of the passes";
  }
}

TEST_F(RemovedList, AListThatCannotBeWrittenEndsTheRunWithTheFailureAndTheNextRunWritesIt) {
  Build(TwoCompaniesWithDuplicates());
  stdfs::create_directories(List());  // a folder where the list goes

  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_NE(reported_[0]->fileName.text().find("usuniete.csv"), std::string::npos);
  EXPECT_TRUE(stdfs::exists(root() / "temp" / "usun" / "firma4_v_p.dbf")) << "the pack kept what it removed";
  EXPECT_FALSE(stdfs::exists(root() / "temp" / "raport.txt")) << "an abandoned run writes no report";

  stdfs::remove(List());
  reported_.clear();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(WithoutStamps(Rows(ListBytes())), kFirstRun);
}

#ifndef _WIN32
// The host's files, but the list of removed entries does not open for reading.
class ListUnreadable : public faulttest::FaultVfs {
 public:
  ListUnreadable() : FaultVfs(platform::fs::HostVfs()) {}
  std::unique_ptr<platform::fs::FileHandle> Open(const std::string& path, platform::fs::OpenMode mode,
                                                 platform::fs::Lock lock, int* osCode) override {
    if (mode == platform::fs::OpenMode::Read && stdfs::path(path).filename() == "usuniete.csv") {
      *osCode = platform::kOsAccessDenied;
      return nullptr;
    }
    return FaultVfs::Open(path, mode, lock, osCode);
  }
};

TEST_F(RemovedList, AListThatCannotBeReadIsAFailureNotAnEmptyList) {
  Build(TwoCompaniesWithDuplicates());
  ASSERT_EQ(Run(), 0);
  const std::string first = ListBytes();

  pkgbuild::Package again;
  again.companies = {Four(true)};
  Build(again);
  ListUnreadable vfs;
  platform::fs::SetVfs(&vfs);
  const int status = Run();
  // The run holds the base table through this back end to the process's
  // end: let go of it before the back end goes.
  platform::dbf::Table::ReleaseKeptHolds();
  platform::fs::SetVfs(nullptr);
  EXPECT_EQ(status, 1);
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_NE(reported_[0]->fileName.text().find("usuniete.csv"), std::string::npos);
  EXPECT_EQ(ListBytes(), first) << "not replaced by the new lines alone";

  reported_.clear();
  EXPECT_EQ(Run(), 0);
  const auto rows = WithoutStamps(Rows(ListBytes()));
  ASSERT_EQ(rows.size(), kFirstRun.size() + 2);
  EXPECT_EQ(std::vector<Row>(rows.begin(), rows.begin() + static_cast<long>(kFirstRun.size())), kFirstRun);
}
#endif

}  // namespace
