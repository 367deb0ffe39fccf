// The packages the package builder writes, opened with the platform: the
// companies it promises, both registers with their duplicate groups and
// records flagged before the run, structural indexes that agree with their
// tables, and registers with and without memo files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbesys/dbesys.h"
#include "platform/dbf/table.h"
#include "platform/index/cdx.h"
#include "platform/settings/settings.h"
#include "platform/text/cp852.h"
#include "platform/workarea/workarea.h"
#include "support/run_program.h"
#include "support/testsupport.h"
#include "tools/builder/package_builder.h"

using namespace platform::literals;
namespace stdfs = std::filesystem;

namespace {

// One record as the platform reads it: its fields by name, its bytes, its flag.
struct Record {
  std::map<std::string, platform::Value> fields;
  std::string bytes;
  bool deleted = false;
  double Number(const char* f) const { return fields.at(f).number(); }
  const std::string& Text(const char* f) const { return fields.at(f).text(); }
};

std::vector<Record> ReadTable(const stdfs::path& path) {
  auto t = platform::dbf::Table::Open(path.string(), false);
  if (!t) throw std::runtime_error("cannot open " + path.string());
  std::vector<Record> out;
  for (std::uint32_t i = 1; i <= t->RecCount(); ++i) {
    t->Read(i);
    Record r;
    for (std::size_t f = 0; f < t->Fields().size(); ++f) r.fields[t->Fields()[f].name] = t->Get(static_cast<int>(f));
    r.bytes.assign(t->Buffer(), static_cast<std::size_t>(t->RecordLength()));
    r.deleted = t->IsDeleted();
    out.push_back(std::move(r));
  }
  t->Close();
  return out;
}

// The structural index's tags (name in upper case, key expression), in the file's order.
std::vector<std::pair<std::string, std::string>> Tags(const stdfs::path& cdx) {
  std::vector<std::pair<std::string, std::string>> tags;
  for (const auto& info : platform::index::cdx::ParseTags(testsupport::ReadFile(cdx)))
    tags.emplace_back(platform::Upper(info.name), info.keyExpr);
  return tags;
}

// Record numbers along the tag, walked through a work area with the records
// flagged for deletion visible.
std::vector<std::uint32_t> WalkTag(const stdfs::path& table, const std::string& tag) {
  platform::Value deleted = platform::Set(platform::kSetDeleted, false);
  std::vector<std::uint32_t> order;
  if (platform::DbUseArea(table.string(), "chk")) {
    if (platform::OrdSetFocus(tag))
      for (platform::DbGoTop(); !platform::Eof(); platform::DbSkip(1)) order.push_back(platform::RecNo());
    platform::DbCloseArea("chk");
  }
  platform::Set(platform::kSetDeleted, deleted);
  return order;
}

// Record numbers sorted by a key computed from the records' fields, equal
// keys in record order.
template <typename Key>
std::vector<std::uint32_t> SortedBy(const std::vector<Record>& recs, Key key) {
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 1; i <= recs.size(); ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return key(recs[a - 1]) < key(recs[b - 1]); });
  return order;
}

std::string Str10(double n) { return platform::Str(n, 10, 0); }

// The file of the folder with this name in any case (the index of a table
// with an upper-case name keeps the engine's extension); empty when none.
stdfs::path FindIgnoringCase(const stdfs::path& folder, const std::string& name) {
  for (const auto& e : stdfs::directory_iterator(folder))
    if (platform::Upper(e.path().filename().string()) == platform::Upper(name)) return e.path();
  return {};
}

// Every tag of the table's structural index visits every record once, in the
// order of its key computed here from the fields. The generated character
// keys hold digits and blanks only, where byte order and the collation agree.
void ExpectIndexAgrees(const stdfs::path& table, const std::vector<std::pair<std::string, std::string>>& expectedTags) {
  SCOPED_TRACE(table.string());
  const stdfs::path cdx = FindIgnoringCase(table.parent_path(), table.stem().string() + ".cdx");
  ASSERT_FALSE(cdx.empty()) << "no structural index";
  ASSERT_EQ(Tags(cdx), expectedTags);
  const auto recs = ReadTable(table);
  for (const auto& [tag, expr] : expectedTags) {
    std::vector<std::uint32_t> expected;
    if (expr == "lpp" || expr == "lpp_ks" || expr == "lpg") {
      std::string field = platform::Upper(expr);
      expected = SortedBy(recs, [&](const Record& r) { return r.Number(field.c_str()); });
    } else if (expr == "mc+dtos(data)+str(lpp,10,0)" || expr == "rmc+dtos(data)+str(lpp,10,0)") {
      const char* month = expr[0] == 'r' ? "RMC" : "MC";
      expected = SortedBy(recs, [&](const Record& r) {
        return r.Text(month) + r.fields.at("DATA").date().Dtos() + Str10(r.Number("LPP"));
      });
    } else if (expr == "str(lpp,10,0)+kor_fisk") {
      expected = SortedBy(recs, [](const Record& r) { return Str10(r.Number("LPP")) + r.Text("KOR_FISK"); });
    } else {
      FAIL() << "no check for the key " << expr;
    }
    EXPECT_EQ(WalkTag(table, tag), expected) << "tag " << tag;
  }
}

class PackageBuilder : public testsupport::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    dbeSys();
  }
  void TearDown() override {
    platform::DbCloseAll();
    PlatformTest::TearDown();
  }
  testsupport::TempDir dir_;
};

// What the register of a generated company must hold: every number 1..entries
// visible, `groups` of them in groups of `groupSize` byte-equal records, each
// entry linked to the document of its number, and `predeleted` flagged
// records with numbers of their own.
void ExpectGeneratedRegister(const std::vector<Record>& recs, const std::set<double>& documents, int entries,
                             int groups, int groupSize, int predeleted) {
  ASSERT_EQ(recs.size(), static_cast<std::size_t>(entries + groups * (groupSize - 1) + predeleted));
  std::map<double, std::vector<const Record*>> visible;
  int flagged = 0;
  for (const auto& r : recs) {
    if (r.deleted) {
      ++flagged;
      EXPECT_GT(r.Number("LPP"), entries);
      continue;
    }
    visible[r.Number("LPP")].push_back(&r);
    EXPECT_EQ(r.Number("LPP_KS"), r.Number("LPP"));
    EXPECT_EQ(r.Text("KOR_FISK"), " ");
    EXPECT_EQ(r.Text("Z"), " ");
    EXPECT_TRUE(documents.count(r.Number("LPP_KS"))) << "entry " << r.Number("LPP") << " without its document";
  }
  EXPECT_EQ(flagged, predeleted);
  ASSERT_EQ(visible.size(), static_cast<std::size_t>(entries));
  EXPECT_EQ(visible.begin()->first, 1);
  EXPECT_EQ(visible.rbegin()->first, entries);
  int groupsSeen = 0;
  for (const auto& [lpp, copies] : visible) {
    if (copies.size() == 1) continue;
    ++groupsSeen;
    EXPECT_EQ(copies.size(), static_cast<std::size_t>(groupSize)) << "entry " << lpp;
    for (const auto* copy : copies) EXPECT_EQ(copy->bytes, copies.front()->bytes) << "entry " << lpp;
  }
  EXPECT_EQ(groupsSeen, groups);
  // The physical order is shuffled, so that the run has to sort.
  EXPECT_FALSE(std::is_sorted(recs.begin(), recs.end(),
                              [](const Record& a, const Record& b) { return a.Number("LPP") < b.Number("LPP"); }));
}

// The command-line front end: the companies from --first on, every other one
// with duplicate groups, both registers as promised, the counters and the base
// table; nothing of the writers left behind.
TEST_F(PackageBuilder, CommandWritesTheCompaniesAndRegistersItPromises) {
  auto result = testsupport::RunProgram(WIRDAN_PKGBUILD, dir_.path(), {},
                                        {"--out", dir_.str(), "--first", "7", "--companies", "4", "--entries", "60",
                                         "--duplicates", "3", "--group-size", "3", "--predeleted", "2"});
  ASSERT_EQ(result.status, 0) << result.err;

  auto base = ReadTable(dir_ / "baza.dbf");
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(platform::RTrim(base[0].Text("PATH")), ".\\");

  std::set<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir_.path())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"baza.dbf", "firma7", "firma8", "firma9", "firma10", "temp"}));

  for (int n = 7; n <= 10; ++n) {
    SCOPED_TRACE("firma" + std::to_string(n));
    const auto folder = dir_ / ("firma" + std::to_string(n));
    std::set<std::string> files;
    for (const auto& e : stdfs::directory_iterator(folder)) files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"firma.dbf", "ks_dok.dbf", "ks_dok.cdx", "v_p.dbf", "v_p.cdx", "v_z.dbf",
                                            "v_z.cdx", "vat_ptu.dbf", "vat_ptu.cdx", "v_data.dbf"}));

    auto firma = ReadTable(folder / "firma.dbf");
    ASSERT_EQ(firma.size(), 1u);
    EXPECT_EQ(platform::RTrim(firma[0].Text("NAZWA")), std::string("Firma przykładowa nr "_cp) + std::to_string(n));

    std::set<double> documents;
    for (const auto& d : ReadTable(folder / "ks_dok.dbf")) {
      EXPECT_FALSE(d.deleted);
      documents.insert(d.Number("LPP"));
    }
    EXPECT_EQ(documents.size(), 60u);

    const int groups = n % 2 == 1 ? 3 : 0;
    for (const char* reg : {"v_p.dbf", "v_z.dbf"}) {
      SCOPED_TRACE(reg);
      ExpectGeneratedRegister(ReadTable(folder / reg), documents, 60, groups, 3, 2);
    }

    auto counters = ReadTable(folder / "v_data.dbf");
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_EQ(counters[0].Number("P_LPP"), 61);
    EXPECT_EQ(counters[0].Number("Z_LPP"), 61);
  }
}

TEST_F(PackageBuilder, CommandRefusesBadArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"--companies", "2"},                                              // no --out
      {"--out", "x", "--group-size", "1"},                               // a group is at least two
      {"--out", "x", "--first", "999", "--companies", "3"},              // past company 1000
      {"--out", "x", "--entries", "-5"},                                 // negative
      {"--out", "x", "--entries", "12a"},                                // not a number
      {"--out", "x", "--colour", "red"},                                 // unknown option
      {"--out"},                                                         // no value
  };
  for (const auto& args : cases) {
    auto result = testsupport::RunProgram(WIRDAN_PKGBUILD, dir_.path(), {}, args);
    EXPECT_EQ(result.status, 2) << args[args.size() - 1];
    EXPECT_NE(result.err.find("usage: wirdan-pkgbuild"), std::string::npos) << args[args.size() - 1];
  }
  EXPECT_FALSE(stdfs::exists(dir_ / "x"));
}

// Every structural index agrees with its table, in the plain and memo forms
// of the registers and with the upper-case names of an older package; the
// tables open through work areas without an index being mended.
TEST_F(PackageBuilder, StructuralIndexesAgreeWithTheirTables) {
  struct Case {
    bool memo;
    bool upper;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.memo ? "memo" : "plain") + (c.upper ? ", upper-case names" : ""));
    testsupport::TempDir dir;
    pkgbuild::Company company = pkgbuild::Generate(3, 250, 6, 2, 5);
    company.memoRegisters = c.memo;
    company.upperCaseNames = c.upper;
    company.documentOrders = {{"lpp", "lpp"}};
    pkgbuild::Package package;
    package.companies = {company};
    pkgbuild::Build(dir.path(), package);
    testsupport::ResetPlatform();
    dbeSys();

    auto name = [&](std::string n) { return c.upper ? platform::Upper(n) : n; };
    const auto folder = dir / name("firma3");
    for (const char* table : {"v_p", "v_z", "ks_dok", "vat_ptu"}) {
      std::vector<std::pair<std::string, std::string>> tags;
      if (std::string(table) == "v_p")
        tags = {{"LPP", "lpp"}, {"DAT", "mc+dtos(data)+str(lpp,10,0)"}, {"LPK", "lpp_ks"}, {"FIS", "str(lpp,10,0)+kor_fisk"}};
      else if (std::string(table) == "v_z")
        tags = {{"LPP", "lpp"}, {"DAT", "rmc+dtos(data)+str(lpp,10,0)"}, {"LPK", "lpp_ks"}};
      else if (std::string(table) == "ks_dok")
        tags = {{"LPP", "lpp"}};
      else
        tags = {{"LPG", "lpg"}};
      ExpectIndexAgrees(folder / name(std::string(table) + ".dbf"), tags);
    }
    EXPECT_TRUE(platform::IndexesRebuiltAtOpen().empty());
    // Six tables, four structural indexes, a memo file a register: no file twice.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator()), c.memo ? 12 : 10);
    for (const auto& e : stdfs::recursive_directory_iterator(dir.path())) {
      const auto ext = platform::Lower(e.path().extension().string());
      EXPECT_TRUE(ext != ".tmp" && ext != ".rebuild") << "left behind: " << e.path();
    }
  }
}

// A register with a memo field has the dBASE III memo header form and an
// empty memo file beside it that no entry points into; a plain register has
// neither. Both open through a work area and keep every field as written.
TEST_F(PackageBuilder, MemoAndPlainRegisters) {
  for (const bool memo : {false, true}) {
    SCOPED_TRACE(memo ? "memo registers" : "plain registers");
    testsupport::TempDir dir;
    pkgbuild::Company company = pkgbuild::Generate(1, 40, 2, 2, 1);
    company.memoRegisters = memo;
    pkgbuild::Package package;
    package.companies = {company};
    pkgbuild::Build(dir.path(), package);
    testsupport::ResetPlatform();
    dbeSys();

    for (const char* reg : {"v_p", "v_z"}) {
      SCOPED_TRACE(reg);
      const auto table = dir / "firma1" / (std::string(reg) + ".dbf");
      const auto dbt = dir / "firma1" / (std::string(reg) + ".dbt");
      auto t = platform::dbf::Table::Open(table.string(), false);
      ASSERT_TRUE(t);
      EXPECT_EQ(t->Version(), memo ? 0x83 : 0x03);
      EXPECT_EQ(t->CodePageNumber(), 852);
      const int uwagi = t->FieldIndex("UWAGI");
      ASSERT_EQ(uwagi >= 0, memo);
      if (memo) {
        EXPECT_EQ(t->Fields()[static_cast<std::size_t>(uwagi)].type, 'M');
        for (std::uint32_t i = 1; i <= t->RecCount(); ++i) {
          ASSERT_TRUE(t->Read(i));
          EXPECT_EQ(platform::AllTrim(t->Get(uwagi).text()), "") << "record " << i;
        }
      }
      t->Close();
      ASSERT_EQ(stdfs::exists(dbt), memo);
      if (memo) {
        const std::string header = testsupport::ReadFile(dbt);
        ASSERT_EQ(header.size(), 512u);
        EXPECT_EQ(header.substr(0, 4), std::string("\x01\x00\x00\x00", 4));  // next free block: 1
      }

      // Through a work area, as the run opens it: the entries of the builder.
      std::multiset<double> numbers;
      ASSERT_TRUE(platform::DbUseArea(table.string(), "reg"));
      platform::Value deleted = platform::Set(platform::kSetDeleted, false);
      for (platform::DbGoTop(); !platform::Eof(); platform::DbSkip(1)) numbers.insert(platform::FieldGet("lpp").number());
      platform::Set(platform::kSetDeleted, deleted);
      platform::DbCloseArea("reg");
      std::multiset<double> written;
      for (const auto& e : std::string(reg) == "v_p" ? company.sales : company.purchase) written.insert(e.lpp);
      EXPECT_EQ(numbers, written);
    }
  }
}

}  // namespace
