// The built program run in generated packages, as a user starts it.
#include <gtest/gtest.h>

#include "platform/dbf/table.h"
#include "platform/text/cp852.h"
#include "platform/value/value.h"
#include "support/hold_file.h"
#include "support/run_program.h"
#include "support/testsupport.h"
#include "tools/builder/package_builder.h"

using namespace platform::literals;

namespace {

// Expected texts marked _cp are bytes of code page 852, while the program's output is searched as
// UTF-8. Files the run writes under temp are compared with the _cp bytes unconverted.
std::string Utf8(std::string_view cp852) { return platform::cp852::ToUtf8(cp852); }

// Every regular file below root, keyed by its path relative to root, so that two snapshots differ
// when a file was added, removed or changed. Folders are left out: an empty folder made by a run
// would go unnoticed.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), root).string()] = testsupport::ReadFile(e.path());
  return files;
}

TEST(Program, RepairsAPackageAndReportsIt) {
  testsupport::TempDir dir;
  pkgbuild::Package p;
  // With these arguments the first company loses 4 records in each register, and the second, with
  // 0 in the third place, loses none. The record already flagged for deletion (the last argument)
  // is not counted among the 4.
  p.companies = {pkgbuild::Generate(1, 50, 2, 2, 1), pkgbuild::Generate(2, 50, 0, 2, 1)};
  pkgbuild::Build(dir.path(), p);

  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(Utf8(" - Firma nr:  1: (S) usunięto rekordów-4 (Z) usunięto rekordów-4"_cp)), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" - Firma nr:  2: (S) OK (Z) OK"), std::string::npos) << r.out;
  // The boxes: the list, then where it is kept.
  EXPECT_NE(r.out.find("Lista firm w temp\\raport.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("UWAGA! Lista porpawionych firm w pliku"), std::string::npos) << r.out;
  // The whole file is compared, which also proves that a company with nothing removed gets no
  // line: company 2 is on the screen as OK but is missing here.
  EXPECT_EQ(testsupport::ReadFile(dir / "temp" / "raport.txt"),
            std::string("Firma1 (S) usunietych rekordów (4) \r\nFirma1 (Z) usunietych rekordów (4) \r\n"_cp));
  EXPECT_FALSE(std::filesystem::exists(dir / "temp" / "error.log"));
}

// The closing box names the report file where the run wrote it: under the
// program's folder, upper-cased, when the program runs in its own folder;
// otherwise as the host spells it.
TEST(Program, TheClosingBoxNamesTheReportWhereTheRunWroteIt) {
  for (bool ownFolder : {true, false}) {
    SCOPED_TRACE(ownFolder ? "started in its own folder" : "started in the package's root");
    testsupport::TempDir dir;
    pkgbuild::Package p;
    p.companies = {pkgbuild::Generate(1, 20, 1, 2, 0)};
    pkgbuild::Build(dir.path(), p);
    // Through another name: wine keeps a name whose case alone is changed.
    std::filesystem::rename(dir / "temp", dir / "temp.old");
    std::filesystem::rename(dir / "temp.old", dir / "Temp");
    auto program = testsupport::WirdanBinary();
    if (ownFolder) {
      // The program's own file name (WIRDAN.EXE on Windows).
      const auto own = dir / ("wirdan" + program.extension().string());
      std::filesystem::copy_file(program, own);
      program = own;
    }
    auto r = testsupport::RunProgram(program, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The temporary folder may be reached through a symbolic link. The expected name is built from
    // the resolved path, since the box shows a full one.
    const auto root = std::filesystem::canonical(dir.path());
    // Joining an empty name leaves a separator at the end of the folder, so the literal can follow
    // directly. Only the folder goes through Upper; "Raport.txt" keeps its mixed case. A root
    // /tmp/ab gives "/TMP/AB/TEMP\Raport.txt" in the first case and "/tmp/ab/Temp/raport.txt" in
    // the second.
    const std::string named = ownFolder ? platform::Upper((root / "").string()) + "TEMP\\Raport.txt"
                                        : (root / "Temp" / "raport.txt").string();
    EXPECT_NE(r.out.find("UWAGA! Lista porpawionych firm w pliku"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(named), std::string::npos) << named << "\n" << r.out;
    EXPECT_TRUE(std::filesystem::exists(root / "Temp" / "raport.txt"));
  }
}

TEST(Program, StopsWhenTheBaseTableIsHeldByAnotherProgram) {
  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, 20, 1, 2, 0)};
  pkgbuild::Build(dir.path(), p);
  // Taken before the base table is held, and compared after the hold is released, so that the hold
  // cannot disturb either reading.
  auto before = Snapshot(dir.path());

  testsupport::HeldFile held(dir / "baza.dbf");
  ASSERT_TRUE(held.Held());
  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "\n");
  held.Release();

  // Status 2 means that the package is in use. It differs from 1, with which a run ends after a
  // reported failure.
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find(Utf8("Ktoś pracuje w programie!!!!. Naciśnij jakis klawisz"_cp)), std::string::npos) << r.out;
  // Not even the first company's progress line may appear: the run has to stop before it reaches a
  // register.
  EXPECT_EQ(r.out.find("Firma nr"), std::string::npos);
  EXPECT_EQ(Snapshot(dir.path()), before) << "nothing is written anywhere";
}

// A run holds the base table from its open to its end: a second start while
// it works finds someone working in the package and changes nothing.
TEST(Program, ASecondStartDuringARunFindsSomeoneWorking) {
  testsupport::TempDir dir;
  pkgbuild::Package p;
  // Each repaired register pauses for a second: the first run is still at
  // work when its first progress line has come.
  for (int n = 1; n <= 3; ++n) p.companies.push_back(pkgbuild::Generate(n, 20, 1, 2, 0));
  pkgbuild::Build(dir.path(), p);

  bool started = false;
  testsupport::ProgramResult second;
  // The function passed last is called while the first program is still running, which is what
  // lets the two runs overlap.
  auto first = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "", {}, 120,
                                       [&](int, const std::string& out) {
                                         // Output can arrive in several pieces. The flag lets just
                                         // one of them start the second run, and nothing starts
                                         // before company 1 has its progress line.
                                         if (started || out.find(" - Firma nr:  1:") == std::string::npos) return;
                                         started = true;
                                         // This call returns only when the second program has
                                         // ended, so its result is complete before the outer call
                                         // can return.
                                         second = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "\n");
                                       });
  // Without this the checks below would judge a default result of a second run that never took
  // place.
  ASSERT_TRUE(started) << first.out << first.err;
  EXPECT_EQ(second.status, 2) << second.out << second.err;
  EXPECT_NE(second.out.find(Utf8("Ktoś pracuje w programie!!!!. Naciśnij jakis klawisz"_cp)), std::string::npos)
      << second.out;
  EXPECT_EQ(second.out.find("Firma nr"), std::string::npos) << second.out;
  // Finding the package in use is an ordinary ending, so nothing may go to standard error.
  EXPECT_EQ(second.err, "");
  // The first run did the whole repair alone.
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(testsupport::ReadFile(dir / "temp" / "raport.txt"),
            std::string("Firma1 (S) usunietych rekordów (2) \r\nFirma1 (Z) usunietych rekordów (2) \r\n"
                        "Firma2 (S) usunietych rekordów (2) \r\nFirma2 (Z) usunietych rekordów (2) \r\n"
                        "Firma3 (S) usunietych rekordów (2) \r\nFirma3 (Z) usunietych rekordów (2) \r\n"_cp));
  EXPECT_FALSE(std::filesystem::exists(dir / "temp" / "error.log"));
}

TEST(Program, ARegisterHeldByAnotherProgramIsNamedInTheFailure) {
  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, 20, 1, 2, 0)};
  pkgbuild::Build(dir.path(), p);
  const std::string before = testsupport::ReadFile(dir / "firma1" / "v_p.dbf");

  testsupport::HeldFile held(dir / "firma1" / "v_p.dbf");
  ASSERT_TRUE(held.Held());
  // The error box is closed, then the send question answered with its second button.
  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "\n2\n");
  held.Release();

  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(".\\firma1\\v_p.dbf"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("jest używana przez inny program"), std::string::npos) << r.out;
  // The failure shown must be the refused open itself, not a follow-on complaint about a work area
  // in which no table was opened.
  EXPECT_EQ(r.out.find("Obszar roboczy nie jest używany"), std::string::npos) << r.out;
  EXPECT_EQ(testsupport::ReadFile(dir / "firma1" / "v_p.dbf"), before);
  const std::string log = testsupport::ReadFile(dir / "temp" / "error.log");
  EXPECT_NE(log.find(platform::cp852::FromUtf8("jest używana przez inny program")), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("Użytkownik"_cp)), std::string::npos) << "the log in code page 852";
}

// A table's records: how many, and how many flagged for deletion.
std::pair<std::uint32_t, std::uint32_t> RecordsAndFlagged(const std::filesystem::path& table) {
  // A table that cannot be opened counts as {0, 0}, the same as an empty one. A caller that
  // compares two results should first make sure that one of them is not zero.
  auto t = platform::dbf::Table::Open(table.string(), false);
  if (!t) return {0, 0};
  std::uint32_t flagged = 0;
  // Records are numbered from 1. The deletion flag is asked for only after the record was read,
  // and each flagged record adds 1 to the sum.
  for (std::uint32_t i = 1; i <= t->RecCount(); ++i) flagged += t->Read(i) && t->IsDeleted();
  const std::uint32_t records = t->RecCount();
  t->Close();
  return {records, flagged};
}

TEST(Program, ARunThatCannotArchiveHidesNoEntryAndTheNextRunRepairs) {
  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, 20, 2, 2, 1)};
  pkgbuild::Build(dir.path(), p);
  const auto register_ = dir / "firma1" / "v_p.dbf";
  const auto before = RecordsAndFlagged(register_);
  // Confirms that the table was opened and holds the one flagged record. Two failed opens would
  // otherwise compare as equal further down.
  ASSERT_EQ(before.second, 1u);
  // A file where the folder of the archives belongs.
  testsupport::WriteFile(dir / "temp" / "usun", "");

  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "\n2\n");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // The first file of temp\usun the run writes: the record of the documents.
  EXPECT_NE(testsupport::ReadFile(dir / "temp" / "error.log").find("firma1_ks_dok.prz"), std::string::npos);
  // The archive has to be in place before the register is touched. A run that removed first and
  // archived afterwards would fail here with records lost.
  EXPECT_EQ(RecordsAndFlagged(register_), before) << "no entry removed or hidden";

  // Clears the way for the folder, which the next run has to make itself. The package is otherwise
  // left as the failed run left it, to show that no manual mending is needed.
  std::filesystem::remove(dir / "temp" / "usun");
  r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(testsupport::ReadFile(dir / "temp" / "raport.txt"),
            std::string("Firma1 (S) usunietych rekordów (4) \r\nFirma1 (Z) usunietych rekordów (4) \r\n"_cp));
  const auto kept = RecordsAndFlagged(register_);
  const auto archived = RecordsAndFlagged(dir / "temp" / "usun" / "firma1_v_p.dbf");
  // The report counts only the 4 removed duplicates, yet the record flagged earlier must leave the
  // register too, so no flagged one remains.
  EXPECT_EQ(kept.second, 0u);
  EXPECT_EQ(archived.first, archived.second) << "the archive holds flagged records only";
  EXPECT_EQ(kept.first + archived.first, before.first) << "every record in one of the two";
}

// The folder is empty, so the base table does not exist. That has to end with status 1 and the
// file's name, not with the message that someone is working in the package.
TEST(Program, AMissingBaseTableIsAReportedFailure) {
  testsupport::TempDir dir;
  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // Both streams are searched together, because the test does not settle which of them carries the
  // name.
  EXPECT_NE((r.out + r.err).find("baza.dbf"), std::string::npos) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("Ktoś"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "temp" / "raport.txt"));
}

TEST(Program, RestoreBringsBackWhatTheRepairRemovedAndSaysSo) {
  testsupport::TempDir dir;
  pkgbuild::Package p;
  p.companies = {pkgbuild::Generate(1, 30, 2, 2, 1)};
  pkgbuild::Build(dir.path(), p);
  const auto before = RecordsAndFlagged(dir / "firma1" / "v_p.dbf");
  // The repair has to succeed first: it makes the archives from which the restore takes its
  // records.
  ASSERT_EQ(testsupport::RunProgram(testsupport::WirdanBinary(), dir.path()).status, 0);

  // The number after the option picks the company to restore.
  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), {}, {"--restore", "1"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Four duplicates and the record flagged before the repair, in each register.
  EXPECT_NE(r.out.find(Utf8("Firma 1 (S): przywrócono 5 rekordów"_cp)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Utf8("Firma 1 (Z): przywrócono 5 rekordów"_cp)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Utf8("Przywrócono razem rekordów: 10"_cp)), std::string::npos) << r.out;
  // The flagged count must match as well as the total. The archive holds flagged records only, so
  // the four duplicates have to come back unflagged, while the record flagged before the repair
  // keeps its flag.
  EXPECT_EQ(RecordsAndFlagged(dir / "firma1" / "v_p.dbf"), before);

  // The first restore has used up what was archived. Asking again, this time without a company
  // number, must add nothing and still count as success.
  r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), {}, {"--restore"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(Utf8("Nie było czego przywracać"_cp)), std::string::npos) << r.out;
}

}  // namespace
