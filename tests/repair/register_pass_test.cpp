// The register pass on small registers: which entries go, which documents get
// the marker, what the console and the report say.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/console/console.h"
#include "platform/console/dialogs.h"
#include "platform/text/cp852.h"
#include "repair/register_pass.h"
#include "repair/repair_fixture.h"

using namespace platform::literals;
using repairtest::Doc;
using repairtest::Entry;

namespace {

// The expected counts and marked documents are spelled out here, while the surviving records are
// worked out by the test from the entries and their bytes before the run.
struct PassCase {
  const char* name;
  std::vector<pkgbuild::RegisterEntry> sales;
  std::vector<pkgbuild::RegisterEntry> purchase;
  std::vector<double> documents;        // lpp of the documents in ks_dok.dbf
  // Counts only the visible duplicates. In the last case three of four sales records go, but the
  // flagged one is not counted, so the figure is 2.
  int salesDeleted;                      // entries the sales pass deletes
  int purchaseDeleted;
  // Checked by walking the documents that exist, so a link without a document, such as 99, has no
  // place here.
  std::set<double> markedDocuments;     // documents that end with the marker
};

// An entry whose marker field holds another character before the run.
pkgbuild::RegisterEntry Marked(pkgbuild::RegisterEntry e) {
  // Any character but a blank works here: a visible record must lose it, while a flagged record in
  // a register with nothing to repair must keep it.
  e.z = "X";
  return e;
}

// The third argument of Entry links it to a document. Left out, it is 0, which no case uses as a
// document number, so such an entry can mark nothing.
std::vector<PassCase> Cases() {
  return {
      {"empty registers", {}, {}, {1}, 0, 0, {}},
      {"two equal sales keys",
       {Entry(1, " ", 11), Entry(2, " ", 12), Entry(1, " ", 13)}, {Entry(1, " ", 11)}, {11, 12, 13}, 2, 0, {11, 13}},
      {"three equal sales keys",
       {Entry(5, "K", 11), Entry(5, "K", 12), Entry(6), Entry(5, "K", 13)}, {}, {11, 12, 13}, 3, 0, {11, 12, 13}},
      {"two groups of two",
       {Entry(1, " ", 1), Entry(2, " ", 2), Entry(1, " ", 3), Entry(3), Entry(2, " ", 4)}, {}, {1, 2, 3, 4}, 4, 0,
       {1, 2, 3, 4}},
      {"same number, other kor_fisk: a duplicate only in the purchase register",
       {Entry(7, " ", 1), Entry(7, "K", 2)}, {Entry(7, " ", 3), Entry(7, "K", 4)}, {1, 2, 3, 4}, 0, 2, {3, 4}},
      {"a linked document that is missing",
       {Entry(4, " ", 40), Entry(4, " ", 99)}, {}, {40}, 2, 0, {40}},
      {"records flagged before the run take no part",
       {Entry(8, " ", 1), Marked(Entry(8, " ", 2, true)), Marked(Entry(9, " ", 3))},
       {Marked(Entry(8, " ", 1, true)), Entry(8, " ", 2)}, {1, 2, 3}, 0, 0, {}},
      {"a flagged record is removed with the duplicates it took no part in",
       {Entry(4, " ", 1), Marked(Entry(5, " ", 2, true)), Entry(4, " ", 3), Entry(6, " ", 2)}, {}, {1, 2, 3}, 2, 0,
       {1, 3}},
  };
}

// Found by argument-dependent lookup, so it has to stay in the namespace of PassCase. A failing
// case is then shown by name.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

// RepairRun already derives from ::testing::Test, so only the parameter interface is mixed in.
// TestWithParam would bring in a second Test base.
class RegisterPassCases : public repairtest::RepairRun, public ::testing::WithParamInterface<PassCase> {};

TEST_P(RegisterPassCases, DeletesEveryEntryOfADuplicateGroupAndMarksItsDocument) {
  const PassCase& c = GetParam();
  pkgbuild::Company company;
  company.number = 3;
  company.sales = c.sales;
  company.purchase = c.purchase;
  for (double d : c.documents) company.documents.push_back(Doc(d));
  company.p_lpp = 5000;
  company.z_lpp = 5000;
  pkgbuild::Package p;
  p.companies = {company};
  Build(p);

  // These snapshots must be taken between Build and Run, because the expected results are derived
  // from them.
  auto salesBefore = repairtest::ReadRaw(Company(3) / "v_p.dbf");
  auto purchaseBefore = repairtest::ReadRaw(Company(3) / "v_z.dbf");
  auto docsBefore = repairtest::ReadRecords(Company(3) / "ks_dok.dbf");

  ASSERT_EQ(Run(), 0);

  // The surviving entries: exactly the visible ones of no duplicate group, in
  // their old physical order, byte for byte but for the cleared marker field.
  auto expectSurvivors = [](const std::vector<pkgbuild::RegisterEntry>& entries,
                            const std::vector<repairtest::RawRecord>& before, bool sales, int deletedCount) {
    std::map<std::string, int> keys;
    auto key = [&](const pkgbuild::RegisterEntry& e) {
      // The correction mark counts only in the sales register: number 7 with " " and "K" gives two
      // sales keys, "7 " and "7K", but one purchase key, "7", seen twice.
      return std::to_string(static_cast<long>(e.lpp)) + (sales ? e.kor_fisk : std::string());
    };
    // The groups are counted in full before any entry is judged, since the first entry of a group
    // goes as well as the later ones.
    for (const auto& e : entries)
      if (!e.deleted) ++keys[key(e)];
    std::vector<repairtest::RawRecord> out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      // A visible 8 beside a flagged 8 has a count of 1, so it is no duplicate.
      bool duplicate = !e.deleted && keys[key(e)] > 1;
      if (deletedCount == 0) {
        // Not repaired: nothing removed, visible records have an empty marker field.
        auto r = before[i];
        // Byte 12 is the marker field, counted from the deleted flag at byte 0. Flagged records
        // keep theirs in this branch.
        if (!r.deleted) r.bytes[12] = ' ';
        out.push_back(r);
      } else if (!e.deleted && !duplicate) {
        auto r = before[i];
        r.bytes[12] = ' ';
        out.push_back(r);
      }
    }
    return out;
  };
  EXPECT_EQ(repairtest::ReadRaw(Company(3) / "v_p.dbf"), expectSurvivors(c.sales, salesBefore, true, c.salesDeleted));
  EXPECT_EQ(repairtest::ReadRaw(Company(3) / "v_z.dbf"),
            expectSurvivors(c.purchase, purchaseBefore, false, c.purchaseDeleted));

  // Documents: the marker on exactly the linked ones; nothing else changed.
  auto docs = repairtest::ReadRecords(Company(3) / "ks_dok.dbf");
  // Stops the test on a changed count, as the loop indexes both lists with the same position.
  ASSERT_EQ(docs.size(), docsBefore.size());
  for (std::size_t i = 0; i < docs.size(); ++i) {
    double lpp = docs[i]["LPP"].number();
    std::string expectZ = c.markedDocuments.count(lpp) ? repair::Marker() : " ";
    EXPECT_EQ(docs[i]["Z"].text(), expectZ) << "document " << lpp;
    EXPECT_EQ(docs[i]["NAZWA"], docsBefore[i]["NAZWA"]);
  }

  // Console and report.
  std::string line = platform::RTrim(platform::ConsoleRowText(1));
  std::string expectLine = " - Firma nr:  3:";
  // Two sales duplicates and a quiet purchase register give " - Firma nr:  3: (S) usunięto
  // rekordów-2 (Z) OK".
  expectLine += c.salesDeleted ? std::string(" (S) usunięto rekordów-"_cp) + std::to_string(c.salesDeleted) : std::string(" (S) OK");
  expectLine += c.purchaseDeleted ? std::string(" (Z) usunięto rekordów-"_cp) + std::to_string(c.purchaseDeleted)
                                  : std::string(" (Z) OK");
  EXPECT_EQ(line, expectLine) << platform::cp852::ToUtf8(line);

  std::string report;
  // Unlike the console line, the report names only registers that lost entries, sales first, so a
  // run without duplicates is expected to leave it empty.
  if (c.salesDeleted)
    report += std::string("Firma3 (S) usunietych rekordów ("_cp) + std::to_string(c.salesDeleted) + ") \r\n";
  if (c.purchaseDeleted)
    report += std::string("Firma3 (Z) usunietych rekordów ("_cp) + std::to_string(c.purchaseDeleted) + ") \r\n";
  EXPECT_EQ(testsupport::ReadFile(root() / "temp" / "raport.txt"), report);
}

INSTANTIATE_TEST_SUITE_P(Registers, RegisterPassCases, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, and must be
                           // unique: "two equal sales keys" becomes two_equal_sales_keys.
                           std::string n = info.param.name;
                           for (auto& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
