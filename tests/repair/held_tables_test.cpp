// A company whose tables another program holds: the run ends with a failure
// that names the held file, and no register loses an entry under it.
#include <gtest/gtest.h>

#include "platform/text/cp852.h"
#include "repair/repair_fixture.h"
#include "support/hold_file.h"

using namespace platform::literals;
using repairtest::Doc;
using repairtest::Entry;

namespace {

// The records with their marker field blanked (the pass may have marked them).
std::vector<repairtest::RawRecord> WithoutMarks(std::vector<repairtest::RawRecord> records) {
  for (auto& r : records) r.bytes[12] = ' ';
  return records;
}

class HeldTables : public repairtest::RepairRun {};

TEST_F(HeldTables, ARunEndsNamingTheHeldFileAndNoRegisterLosesAnEntry) {
  struct Case {
    const char* file;      // held by another program
    bool registersIntact;  // the failure comes before any register is changed
  };
  const Case cases[] = {
      {"vat_ptu.dbf", true},  // the library's delete needs it
      {"ks_dok.dbf", true},   // the walk's first write needs it
      {"v_p.dbf", true},
      {"v_p.cdx", true},      // an index held keeps its table from opening
      {"v_data.dbf", false},  // the counters come after both passes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    pkgbuild::Company company;
    company.number = 1;
    company.sales = {Entry(1, " ", 1), Entry(2, " ", 2), Entry(1, " ", 3)};
    company.purchase = {Entry(5, " ", 1), Entry(5, " ", 2)};
    company.documents = {Doc(1), Doc(2), Doc(3)};
    pkgbuild::Package p;
    p.companies = {company};
    Build(p);
    const auto sales = repairtest::ReadRaw(Company(1) / "v_p.dbf");
    const auto purchase = repairtest::ReadRaw(Company(1) / "v_z.dbf");
    const std::string salesIndex = testsupport::ReadFile(Company(1) / "v_p.cdx");
    const auto documents = repairtest::ReadRaw(Company(1) / "ks_dok.dbf");

    {
      testsupport::HeldFile other(Company(1) / c.file);
      ASSERT_TRUE(other.Held());
      EXPECT_EQ(Run(), 1);
    }

    ASSERT_EQ(reported_.size(), 1u);
    const auto& e = *reported_[0];
    EXPECT_EQ(e.osCode.number(), platform::kOsSharingViolation);
    EXPECT_NE(e.fileName.text().find(c.file), std::string::npos) << e.fileName.text();
    EXPECT_NE(e.description.text().find("przez inny program"_cp), std::string::npos)
        << platform::cp852::ToUtf8(e.description.text());
    EXPECT_FALSE(std::filesystem::exists(root() / "temp" / "raport.txt"));
    if (c.registersIntact) {
      EXPECT_EQ(WithoutMarks(repairtest::ReadRaw(Company(1) / "v_p.dbf")), WithoutMarks(sales));
      EXPECT_EQ(WithoutMarks(repairtest::ReadRaw(Company(1) / "v_z.dbf")), WithoutMarks(purchase));
      EXPECT_EQ(testsupport::ReadFile(Company(1) / "v_p.cdx"), salesIndex);
      // No document carries the marker of an entry that stays.
      EXPECT_EQ(repairtest::ReadRaw(Company(1) / "ks_dok.dbf"), documents);
    }
  }
}

// The base table is held from its open to the end of the run, after the
// close of its work area too.
TEST_F(HeldTables, TheBaseTableStaysHeldToTheEndOfTheRun) {
  pkgbuild::Company company;
  company.number = 1;
  company.sales = {Entry(1, " ", 1)};
  company.documents = {Doc(1)};
  pkgbuild::Package p;
  p.companies = {company};
  Build(p);
  ASSERT_TRUE(testsupport::AnotherProgramCanUse(root() / "baza.dbf"));
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(testsupport::AnotherProgramCanUse(root() / "baza.dbf"));
  // A second run in this process takes its own hold over.
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(testsupport::AnotherProgramCanUse(root() / "baza.dbf"));
}

}  // namespace
