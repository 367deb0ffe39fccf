// Registers holding entries whose key is read from values their bytes do not
// really hold (an entry number overflowed into asterisks, letters in it, a
// decimal comma): such an entry is never removed as a duplicate, not even
// beside real duplicates of the same key, and the run names it on standard
// error; the real duplicates go as always.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbesys/dbesys.h"
#include "platform/console/console.h"
#include "platform/text/cp852.h"
#include "platform/workarea/workarea.h"
#include "repair/register_pass.h"
#include "repair/repair_fixture.h"

using namespace platform::literals;
using repairtest::Doc;
using repairtest::Entry;
using repairtest::RawRecord;

namespace {

// Stores bytes into the LPP field (the first one, 10 bytes) of records of a
// register, as another program could have left them.
void StoreLpp(const std::filesystem::path& table, const std::vector<std::pair<int, std::string>>& records) {
  std::string bytes = testsupport::ReadFile(table);
  const std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  const std::size_t length = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
  for (const auto& [recno, lpp] : records) {
    ASSERT_EQ(lpp.size(), 10u);
    bytes.replace(header + static_cast<std::size_t>(recno - 1) * length + 1, 10, lpp);
  }
  testsupport::WriteFile(table, bytes);
}

std::vector<std::vector<std::uint32_t>> Orders(const std::filesystem::path& table) {
  std::vector<std::vector<std::uint32_t>> out;
  for (const std::string& tag : repairtest::StructuralTags(table)) out.push_back(repairtest::TagOrder(table, tag));
  return out;
}

class UntrustedKeys : public repairtest::RepairRun {};

TEST_F(UntrustedKeys, StayBesideRealDuplicatesWhichGo) {
  pkgbuild::Company company;
  company.number = 3;
  company.sales = {
      Entry(1, " ", 11),  // 1: "**********", read as 0
      Entry(2, " ", 12),  // 2: "**********", the same key as record 1
      Entry(5, " ", 13),  // 3: a real duplicate of record 5
      Entry(6, " ", 14),  // 4: "    5x    ", read as 5: sorts between records 3 and 5
      Entry(5, " ", 13),  // 5
      Entry(7, " ", 16),  // 6: alone
  };
  company.purchase = {
      Entry(1, " ", 21),  // 1: a real duplicate of record 3
      Entry(4, " ", 22),  // 2: "       1,5", read as 1
      Entry(1, " ", 21),  // 3
      Entry(3, " ", 24),  // 4: alone
  };
  for (double d : {11, 12, 13, 14, 16, 21, 22, 24}) company.documents.push_back(Doc(d));
  company.p_lpp = 5000;
  company.z_lpp = 5000;
  pkgbuild::Package p;
  p.companies = {company};
  Build(p);

  const auto sales = Company(3) / "v_p.dbf";
  const auto purchase = Company(3) / "v_z.dbf";
  StoreLpp(sales, {{1, "**********"}, {2, "**********"}, {4, "    5x    "}});
  StoreLpp(purchase, {{2, "       1,5"}});
  // The structural indexes follow the stored bytes.
  dbeSys();
  platform::RebuildStructuralIndex(Company(3).string() + "\\v_p", repair::SalesRegister().orders);
  platform::RebuildStructuralIndex(Company(3).string() + "\\v_z", repair::PurchaseRegister().orders);
  InstallHandler();
  const auto salesBefore = repairtest::ReadRaw(sales);
  const auto purchaseBefore = repairtest::ReadRaw(purchase);

  testing::internal::CaptureStderr();
  const int status = Run();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(reported_.empty());

  // Only the real duplicates went; the others stay byte for byte.
  EXPECT_EQ(repairtest::ReadRaw(sales),
            (std::vector<RawRecord>{salesBefore[0], salesBefore[1], salesBefore[3], salesBefore[5]}));
  EXPECT_EQ(repairtest::ReadRaw(purchase), (std::vector<RawRecord>{purchaseBefore[1], purchaseBefore[3]}));
  std::string line = platform::RTrim(platform::ConsoleRowText(1));
  EXPECT_EQ(line, " - Firma nr:  3: (S) usunięto rekordów-2 (Z) usunięto rekordów-2"_cp)
      << platform::cp852::ToUtf8(line);
  // Company 3's counters: the highest number counts every visible record.
  EXPECT_EQ(testsupport::ReadFile(root() / "temp" / "raport.txt"),
            std::string("Firma3 (S) usunietych rekordów (2) \r\nFirma3 (Z) usunietych rekordów (2) \r\n"_cp));

  // Each untrusted entry with an equal key is named once, with its company
  // and register.
  const std::string tail = ": klucz równy innemu, ale odczytany z błędnych wartości pól - nie usunięto\n";
  EXPECT_EQ(err, "Firma 3, rejestr v_p.dbf, rekordy nr 1, 2" + tail + "Firma 3, rejestr v_p.dbf, rekordy nr 4" + tail +
                     "Firma 3, rejestr v_z.dbf, rekordy nr 2" + tail);

  // The rebuilt orders are those a rebuild from the packed table gives.
  const auto salesOrders = Orders(sales);
  const auto purchaseOrders = Orders(purchase);
  ASSERT_EQ(salesOrders.size(), 4u);
  ASSERT_EQ(purchaseOrders.size(), 3u);
  platform::RebuildStructuralIndex(Company(3).string() + "\\v_p", repair::SalesRegister().orders);
  platform::RebuildStructuralIndex(Company(3).string() + "\\v_z", repair::PurchaseRegister().orders);
  EXPECT_EQ(Orders(sales), salesOrders);
  EXPECT_EQ(Orders(purchase), purchaseOrders);
  EXPECT_EQ(salesOrders[0], (std::vector<std::uint32_t>{1, 2, 3, 4}));  // lpp: 0, 0, 5, 7
}

}  // namespace
