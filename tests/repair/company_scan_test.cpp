// The walk over the company folders, the counters and the closing report.
#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/fs/fs.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "repair/qsys.h"
#include "repair/register_pass.h"
#include "repair/repair_fixture.h"
#include "repair/run_report.h"

using namespace platform::literals;
using repairtest::Doc;
using repairtest::Entry;

namespace {

pkgbuild::Company Clean(int number) {
  pkgbuild::Company c;
  c.number = number;
  c.sales = {Entry(1, " ", 1), Entry(2, " ", 2)};
  c.purchase = {Entry(1, " ", 1)};
  c.documents = {Doc(1), Doc(2)};
  c.p_lpp = 500;
  c.z_lpp = 500;
  return c;
}

std::string Row(int r) { return platform::RTrim(platform::ConsoleRowText(r)); }

class CompanyScan : public repairtest::RepairRun {};

TEST_F(CompanyScan, NoCompanyAtAll) {
  Build({});
  EXPECT_EQ(Run(), 0);
  for (int r = 0; r < platform::kConsoleRows; ++r) EXPECT_EQ(Row(r), "") << "row " << r;
  EXPECT_EQ(testsupport::ReadFile(root() / "temp" / "raport.txt"), "");
  ASSERT_EQ(platform::ShownBoxes().size(), 1u);
  EXPECT_EQ(platform::ShownBoxes()[0].title, "Kontrola");
  EXPECT_EQ(platform::ShownBoxes()[0].text, "Wszystkie Firmy są OK"_cp);
  // Slot 1 keeps the last number's folder; slot 152 stays empty.
  EXPECT_EQ(repair::QsysText(1), ".\\firma1000\\");
  EXPECT_TRUE(repair::Qsys(152).IsNil());
  EXPECT_EQ(repair::QsysText(2), ".\\temp\\");
  EXPECT_EQ(repair::QsysText(54), "┌─┐│┘─└│"_cp);
}

TEST_F(CompanyScan, ALineOfACleanCompanyIsOverwrittenByTheNext) {
  pkgbuild::Package p;
  p.companies = {Clean(1), Clean(5)};
  Build(p);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Row(1), " - Firma nr:  5: (S) OK (Z) OK");
  EXPECT_EQ(Row(2), "");
}

TEST_F(CompanyScan, ALineOfACompanyWithRepairedPurchasesStays) {
  auto first = Clean(1);
  first.purchase = {Entry(4, " ", 1), Entry(4, " ", 2)};
  auto second = Clean(2);
  second.sales = {Entry(4, " ", 1), Entry(4, " ", 2)};  // sales only: replaced by the next line
  pkgbuild::Package p;
  p.companies = {first, second, Clean(3)};
  Build(p);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Row(1), std::string(" - Firma nr:  1: (S) OK (Z) usunięto rekordów-2"_cp));
  const std::string second_line = std::string(" - Firma nr:  2: (S) usunięto rekordów-2 (Z) OK"_cp);
  const std::string third_line = " - Firma nr:  3: (S) OK (Z) OK";
  EXPECT_EQ(Row(2), third_line + second_line.substr(third_line.size()))
      << "company 3's line is written over company 2's, whose longer tail stays";
  EXPECT_EQ(testsupport::ReadFile(root() / "temp" / "raport.txt"),
            std::string("Firma1 (Z) usunietych rekordów (2) \r\nFirma2 (S) usunietych rekordów (2) \r\n"_cp));
  // Two boxes: the list, then where it is kept.
  ASSERT_EQ(platform::ShownBoxes().size(), 2u);
  EXPECT_EQ(platform::ShownBoxes()[0].title, "Lista firm w temp\\raport.txt");
  EXPECT_EQ(platform::ShownBoxes()[0].text,
            std::string("Firma1 (Z) usunietych rekordów (2) \r\nFirma2 (S) usunietych rekordów (2) \r\n"_cp));
  EXPECT_EQ(platform::ShownBoxes()[1].title, "Lista firm w temp\\raport.txt");
  // The test program does not run in its own folder: the box names the file
  // the run wrote, as the host spells it.
  ASSERT_FALSE(repair::StartedInItsOwnFolder());
  const std::string where = (std::filesystem::canonical(root()) / "temp" / "raport.txt").string();
  EXPECT_EQ(platform::ShownBoxes()[1].text, "UWAGA! Lista porpawionych firm w pliku\r\n" + where);
  EXPECT_EQ(testsupport::ReadFile(where), platform::ShownBoxes()[0].text);
  EXPECT_EQ(repair::QsysText(152), repair::ProgramFolder());
}

TEST_F(CompanyScan, CompanyOneThousand) {
  pkgbuild::Package p;
  p.companies = {Clean(1000)};
  Build(p);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Row(1), " - Firma nr:1000: (S) OK (Z) OK");
}

TEST_F(CompanyScan, ABasePathWithoutAFinalBackslashRunsIntoTheFolderName) {
  auto c = Clean(2);
  pkgbuild::Package p;
  p.basePath = ".\\dane";  // company folders are then .\danefirma2\ and so on
  p.companies = {c};
  Build(p);
  ASSERT_TRUE(std::filesystem::exists(root() / "danefirma2" / "firma.dbf"));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Row(1), " - Firma nr:  2: (S) OK (Z) OK");
}

// Names in the tables are code page 852 text; on this host the folders are
// spelled in UTF-8.
TEST_F(CompanyScan, ABasePathWithPolishLettersFindsItsFolders) {
  auto c = Clean(2);
  c.sales = {Entry(3, " ", 1), Entry(3, " ", 2)};
  pkgbuild::Package p;
  p.basePath = std::string(".\\Księgi\\"_cp);
  p.companies = {c};
  Build(p);
  ASSERT_TRUE(std::filesystem::exists(root() / std::filesystem::path(u8"Księgi") / "firma2" / "firma.dbf"));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Row(1), std::string(" - Firma nr:  2: (S) usunięto rekordów-2 (Z) OK"_cp));
  // The platform takes the name in the program's text.
  EXPECT_EQ(repairtest::ReadRecords(root().string() + std::string("\\Księgi\\firma2\\v_p.dbf"_cp)).size(), 0u);
}

TEST_F(CompanyScan, ABasePathWhoseFolderDoesNotExistIsAReportedFailure) {
  struct Case {
    std::string basePath;
    bool names;  // the folder the company folders are looked for in exists
  };
  const Case cases[] = {
      {".\\brak\\", false},
      {std::string("C:\\Księgowość\\dane\\"_cp), false},
      {".\\brak\\dane", false},  // without a final backslash its folder is the one above
      {".\\dane", true},  // runs into the folder names in the root
      {"", false},  // an empty field is the base table's fault, not the root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::cp852::ToUtf8(c.basePath));
    pkgbuild::Package p;
    p.basePath = c.basePath;
    Build(p);
    std::filesystem::remove(root() / "temp" / "raport.txt");
    if (c.names) {
      EXPECT_EQ(Run(), 0);
      EXPECT_TRUE(reported_.empty());
      continue;
    }
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(reported_.size(), 1u);
    const std::string named = c.basePath.empty() ? "baza.dbf" : c.basePath;
    EXPECT_EQ(reported_[0]->fileName.text(), named);
    EXPECT_NE(reported_[0]->description.text().find(named), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(root() / "temp" / "raport.txt"));
    EXPECT_TRUE(platform::ShownBoxes().empty()) << "no box says that all companies are fine";
  }
}

TEST_F(CompanyScan, UpperCaseFileAndFolderNames) {
  auto c = Clean(4);
  c.upperCaseNames = true;
  c.sales = {Entry(3, " ", 1), Entry(3, " ", 2), Entry(9, " ", 2)};
  pkgbuild::Package p;
  p.companies = {c};
  Build(p);
  ASSERT_TRUE(std::filesystem::exists(root() / "FIRMA4" / "V_P.DBF"));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Row(1), std::string(" - Firma nr:  4: (S) usunięto rekordów-2 (Z) OK"_cp));
  EXPECT_EQ(repairtest::ReadRecords(root() / "FIRMA4" / "V_P.DBF").size(), 1u);
#ifndef _WIN32
  // No second file beside it (a file system that ignores case has none anyway).
  EXPECT_FALSE(std::filesystem::exists(root() / "FIRMA4" / "v_p.dbf"));
#endif
}

// The counters: raised to the highest number + 1000 when below the highest + 100.
TEST_F(CompanyScan, CountersFollowTheHighestEntryNumber) {
  struct Case {
    double p_lpp, z_lpp;
    double expectP, expectZ;
  };
  // The sales register's highest number is 200 (a duplicate included), the
  // purchase register is empty.
  const Case cases[] = {
      {299, 50, 1200, 1000},   // maxP + 99 is raised; an empty register with a counter below 100 gives 1000
      {300, 100, 300, 100},    // maxP + 100 and 0 + 100 stay
      {9999, 5000, 9999, 5000}, // high counters are left alone in a repaired company
  };
  int n = 1;
  pkgbuild::Package p;
  for (const auto& k : cases) {
    pkgbuild::Company c;
    c.number = n++;
    c.sales = {Entry(200, " ", 1), Entry(20, " ", 2), Entry(200, " ", 3)};
    c.documents = {Doc(1), Doc(2), Doc(3)};
    c.p_lpp = k.p_lpp;
    c.z_lpp = k.z_lpp;
    p.companies.push_back(c);
  }
  Build(p);
  ASSERT_EQ(Run(), 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto v = repairtest::ReadRecords(Company(static_cast<int>(i + 1)) / "v_data.dbf");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]["P_LPP"].number(), cases[i].expectP) << "company " << i + 1;
    EXPECT_EQ(v[0]["Z_LPP"].number(), cases[i].expectZ) << "company " << i + 1;
  }
}

TEST_F(CompanyScan, ReportOfOneRepairedSalesRegister) {
  auto c = Clean(12);
  c.sales = {Entry(5, " ", 1), Entry(6, " ", 2), Entry(5, " ", 1), Entry(5, " ", 2)};
  pkgbuild::Package p;
  p.companies = {Clean(3), c};
  Build(p);
  EXPECT_EQ(Run(), 0);
  const std::string line = std::string("Firma12 (S) usunietych rekordów (3) "_cp) + "\r\n";
  EXPECT_EQ(testsupport::ReadFile(root() / "temp" / "raport.txt"), line);
  EXPECT_EQ(line, "Firma12 (S) usunietych rekord\xA2w (3) \r\n") << "code page 852 bytes";
  ASSERT_EQ(platform::ShownBoxes().size(), 2u);
  EXPECT_EQ(platform::ShownBoxes()[0].text, line);
}

TEST_F(CompanyScan, ATemporaryIndexLeftFromAnEarlierRunIsBuiltAnew) {
  auto c = Clean(1);
  c.sales = {Entry(5, " ", 1), Entry(5, " ", 2), Entry(6, " ", 2)};
  pkgbuild::Package p;
  p.companies = {c};
  Build(p);
  testsupport::WriteFile(root() / "temp" / "av_p.ntx", "left over from an interrupted run");
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(std::filesystem::exists(root() / "temp" / "av_p.ntx"));
  EXPECT_FALSE(std::filesystem::exists(root() / "temp" / "av_z.ntx"));
  EXPECT_EQ(repairtest::ReadRecords(Company(1) / "v_p.dbf").size(), 1u);
}

}  // namespace
