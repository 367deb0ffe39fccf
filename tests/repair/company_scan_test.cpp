// The walk over the company folders, the counters and the closing report.
#include <gtest/gtest.h>

#include <functional>

#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/dbf/table.h"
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

class CompanyScan : public repairtest::RepairRun {
 protected:
  // Stores another base path in baza.dbf.
  void SetBasePath(const std::string& path) {
    auto t = platform::dbf::Table::Open((root() / "baza.dbf").string(), true);
    ASSERT_TRUE(t && t->Read(1) && t->Put(0, platform::Value(path)));
    t->Close();
  }
};

// A walk that finds no company has looked in the wrong place: a reported
// failure naming the folder it looked in and the names it looked for, never
// "all are fine".
TEST_F(CompanyScan, AWalkThatFindsNoCompanyIsAReportedFailure) {
  struct Case {
    const char* name;
    std::string basePath;       // as stored in baza.dbf
    std::string builtUnder;     // where the package builder put the companies
    std::string folder, first;  // what the failure names
  };
  const Case cases[] = {
      {"no company at all", ".\\", "", ".\\", "firma1"},
      {"no final backslash", "dane", "dane\\", ".\\", "danefirma1"},
      {"an empty folder", ".\\puste\\", "", ".\\puste\\", "firma1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pkgbuild::Package p;
    p.basePath = c.builtUnder.empty() ? c.basePath : c.builtUnder;
    if (!c.builtUnder.empty()) p.companies = {Clean(1)};
    Build(p);
    std::filesystem::create_directories(root() / "puste");
    SetBasePath(c.basePath);
    std::filesystem::remove(root() / "temp" / "raport.txt");
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_EQ(reported_[0]->fileName.text(), c.folder);
    const std::string& text = reported_[0]->description.text();
    EXPECT_NE(text.find(" " + c.folder + " "), std::string::npos) << text;
    EXPECT_NE(text.find(" " + c.first + " "), std::string::npos) << text;
    EXPECT_NE(text.find(c.first + "000 "), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(root() / "temp" / "raport.txt"));
    EXPECT_TRUE(platform::ShownBoxes().empty()) << "no box says that all companies are fine";
    for (int r = 0; r < platform::kConsoleRows; ++r) EXPECT_EQ(Row(r), "") << "row " << r;
    // Slot 1 keeps the last number's folder.
    EXPECT_EQ(repair::QsysText(1), c.basePath + "firma1000\\");
    EXPECT_TRUE(repair::Qsys(152).IsNil());
  }
}

// An empty base path names the package's own folder: the companies beside
// baza.dbf are walked.
TEST_F(CompanyScan, AnEmptyBasePathWalksThePackagesOwnFolder) {
  auto c = Clean(3);
  c.sales = {Entry(3, " ", 1), Entry(3, " ", 2)};
  pkgbuild::Package p;
  p.basePath = "";
  p.companies = {c};
  Build(p);
  ASSERT_TRUE(std::filesystem::exists(root() / "firma3" / "firma.dbf"));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(reported_.empty());
  EXPECT_EQ(Row(1), std::string(" - Firma nr:  3: (S) usunięto rekordów-2 (Z) OK"_cp));
  EXPECT_EQ(repairtest::ReadRecords(Company(3) / "v_p.dbf").size(), 0u);
  EXPECT_EQ(repair::QsysText(1), "firma1000\\");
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
  const std::string cases[] = {
      ".\\brak\\",
      std::string("C:\\Księgowość\\dane\\"_cp),
      ".\\brak\\dane",  // without a final backslash its folder is the one above
      "./NIEMA/",         // written with the host's separators
      "./NIEMA/dane",
  };
  for (const auto& basePath : cases) {
    SCOPED_TRACE(platform::cp852::ToUtf8(basePath));
    pkgbuild::Package p;
    p.basePath = basePath;
    Build(p);
    std::filesystem::remove(root() / "temp" / "raport.txt");
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_EQ(reported_[0]->fileName.text(), basePath);
    EXPECT_NE(reported_[0]->description.text().find(basePath), std::string::npos);
    EXPECT_NE(reported_[0]->description.text().find(std::string("nie wskazuje istniejącego folderu"_cp)),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(root() / "temp" / "raport.txt"));
    EXPECT_TRUE(platform::ShownBoxes().empty()) << "no box says that all companies are fine";
  }
}

// A company number whose folder name is there but cannot be entered, or
// matches two folders whose names differ only in case, is reported naming
// what is there, not passed over.
TEST_F(CompanyScan, ACompanyFolderThatCannotBeEnteredIsAReportedFailure) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::vector<std::string> named;
  };
  std::vector<Case> cases = {
      {"a file", [](const std::filesystem::path& r) { testsupport::WriteFile(r / "firma1", "x"); }, {".\\firma1\\"}},
  };
#ifndef _WIN32
  // POSIX only: on Windows the two names are one folder, and links need rights.
  cases.push_back({"two folders differing in case",
                   [](const std::filesystem::path& r) {
                     for (const char* n : {"FIRMA1", "Firma1"}) {
                       std::filesystem::create_directories(r / n);
                       testsupport::WriteFile(r / n / "firma.dbf", "");
                     }
                   },
                   {".\\FIRMA1", ".\\Firma1"}});
  cases.push_back({"a link that leads nowhere",
                   [](const std::filesystem::path& r) { std::filesystem::create_symlink(r / "gone", r / "firma1"); },
                   {".\\firma1\\"}});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pkgbuild::Package p;
    p.companies = {Clean(2)};
    for (const char* n : {"firma1", "FIRMA1", "Firma1"}) std::filesystem::remove_all(root() / n);
    Build(p);
    c.make(root());
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(reported_.size(), 1u);
    const std::string& text = reported_[0]->description.text();
    for (const auto& n : c.named) EXPECT_NE(text.find(n), std::string::npos) << n << " in " << text;
    EXPECT_NE(reported_[0]->fileName.text().find("firma1"), std::string::npos) << reported_[0]->fileName.text();
    EXPECT_EQ(Row(1), "") << "the walk stops at company 1";
    EXPECT_FALSE(std::filesystem::exists(root() / "temp" / "raport.txt"));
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

// Counters that cannot be raised for want of their record are a failure that
// names the table, not a run that ends as if they had been.
TEST_F(CompanyScan, ACounterTableWithoutItsRecordIsAReportedFailure) {
  for (bool flagged : {false, true}) {
    SCOPED_TRACE(flagged ? "its one record flagged for deletion" : "no record");
    pkgbuild::Package p;
    p.companies = {Clean(1)};
    Build(p);
    {
      auto t = platform::dbf::Table::Open((Company(1) / "v_data.dbf").string(), true);
      ASSERT_TRUE(t);
      if (flagged) {
        ASSERT_TRUE(t->Read(1));
        t->SetDeleted(true);
      } else {
        ASSERT_TRUE(t->Zap());
      }
      t->Close();
    }
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_EQ(reported_[0]->fileName.text(), ".\\firma1\\v_data.dbf");
    EXPECT_NE(reported_[0]->description.text().find(".\\firma1\\v_data.dbf"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(root() / "temp" / "raport.txt"));
    EXPECT_TRUE(platform::ShownBoxes().empty());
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
