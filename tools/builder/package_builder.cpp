/*
 * Generates the data of sample companies in memory and writes packages of them to disk as tables
 * with structural indexes. Generate fills a Company with documents and two shuffled registers; the
 * caller may change its options before handing it to Build in a Package. Build then writes the
 * base table, and for each company its folder, its tables and, last, the indexes over the closed
 * tables. Failures to create a table or folder or to write a field are thrown as exceptions, which
 * leave what was already written in place.
 */
#include "tools/builder/package_builder.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "dbesys/dbesys.h"
#include "platform/dbf/table.h"
#include "platform/fs/fs.h"
#include "platform/text/cp852.h"
#include "platform/workarea/workarea.h"

using namespace platform::literals;

namespace pkgbuild {

namespace {

using platform::dbf::FieldDef;

FieldDef F(const char* name, char type, int len, int dec = 0) {
  FieldDef f;
  f.name = name;
  f.type = type;
  f.len = len;
  f.dec = dec;
  return f;
}

// Applied to folder, table and index names alike, so that the index rebuild finds the tables under
// the names they were created with.
std::string Name(const Company& c, std::string name) {
  return c.upperCaseNames ? platform::Upper(name) : name;
}

// Creates a table, appends records written by fill, closes it.
template <typename Rows, typename Fill>
void WriteTable(const std::string& path, const std::vector<FieldDef>& fields, const Rows& rows, Fill fill) {
  auto table = platform::dbf::Table::Create(path, fields);
  if (!table) throw std::runtime_error("cannot create " + path);
  for (const auto& row : rows) {
    // The new record must exist before fill puts values into it, and is flushed before the next
    // one is appended.
    table->Append();
    fill(*table, row);
    table->Flush();
  }
  table->Close();
}

// Throws for an unknown field as well as for a refused value, so a mismatch between a field list
// and its fill function stops the build.
void Put(platform::dbf::Table& t, const char* field, const platform::Value& v) {
  int i = t.FieldIndex(field);
  if (i < 0 || !t.Put(i, v)) throw std::runtime_error(std::string("cannot write field ") + field);
}

void WriteRegister(const std::string& path, const std::vector<RegisterEntry>& entries, bool sales, bool memo,
                   bool contractor) {
  // The month field is MC in sales and RMC in purchases; the "dat" key expressions in Build name
  // the same fields and must change with them.
  std::vector<FieldDef> fields = {F("LPP", 'N', 10), F("KOR_FISK", 'C', 1), F("Z", 'C', 1),
                                  F("LPP_KS", 'N', 10), F("DATA", 'D', 8), F(sales ? "MC" : "RMC", 'C', 2),
                                  F("NETTO", 'N', 12, 2)};
  if (contractor) fields.push_back(F("KONTRAHENT", 'C', 40));
  // The table's creation writes the empty memo file beside it.
  if (memo) fields.push_back(F("UWAGI", 'M', 10));
  WriteTable(path, fields, entries, [&](platform::dbf::Table& t, const RegisterEntry& e) {
    Put(t, "LPP", e.lpp);
    Put(t, "KOR_FISK", e.kor_fisk);
    Put(t, "Z", e.z);
    Put(t, "LPP_KS", e.lpp_ks);
    Put(t, "DATA", e.data);
    Put(t, sales ? "MC" : "RMC", e.mc);
    // The amount follows from the number alone, so copies of an entry stay equal: entry 250 gets
    // 102.50.
    Put(t, "NETTO", 100.0 + e.lpp / 100.0);
    if (contractor) Put(t, "KONTRAHENT", e.kontrahent);
    if (e.deleted) t.SetDeleted(true);
  });
}

// The company's folder as the program names it: the base path (code page 852
// text, "\\" separators) runs straight into "firma" + number, with no
// separator added; a relative one is taken from the root. Names stay in the
// system's form, so that the platform gives them their host form (a host
// path of the standard library would take the code page 852 bytes for
// another code page).
std::string CompanyFolder(const std::filesystem::path& root, const Package& p, const Company& c) {
  std::string base = p.basePath;
  std::string slashed = base;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // With the base path ".\" company 7 gets root\.\firma7. A base without a closing separator would
  // become part of the folder's name: "data" gives datafirma7.
  const std::string folder = std::filesystem::path(slashed).is_absolute() ? base : root.string() + "\\" + base;
  return folder + Name(c, "firma") + std::to_string(c.number);
}

}  // namespace

void Build(const std::filesystem::path& root, const Package& package) {
  // Sets up the database engine before the first table is created.
  dbeSys();
  std::filesystem::create_directories(root);
  std::filesystem::create_directories(root / "temp");

  struct PathRow {
    std::string path;
  };
  WriteTable((root / "baza.dbf").string(), {F("PATH", 'C', 60)}, std::vector<PathRow>{{package.basePath}},
             [](platform::dbf::Table& t, const PathRow& r) { Put(t, "PATH", r.path); });

  for (const auto& c : package.companies) {
    // The base path is the package's text (code page 852); the folders get
    // the host's form of their names, as the program will look them up.
    const std::string folder = CompanyFolder(root, package, c);
    // The folder must exist before the tables below are created in it.
    if (!platform::MakeDir(folder)) throw std::runtime_error("cannot create " + folder);
    auto file = [&](const char* name) { return folder + "\\" + Name(c, name); };

    struct NameRow {
      std::string nazwa;
    };
    WriteTable(file("firma.dbf"), {F("NAZWA", 'C', 40)},
               std::vector<NameRow>{{std::string("Firma przykładowa nr "_cp) + std::to_string(c.number)}},
               [](platform::dbf::Table& t, const NameRow& r) { Put(t, "NAZWA", r.nazwa); });

    std::vector<FieldDef> documentFields = {F("LPP", 'N', 10), F("Z", 'C', 1), F("NAZWA", 'C', 30), F("DATA", 'D', 8)};
    if (c.documentNotes) documentFields.push_back(F("UWAGI", 'M', 10));
    WriteTable(file("ks_dok.dbf"), documentFields, c.documents, [](platform::dbf::Table& t, const Document& d) {
                 Put(t, "LPP", d.lpp);
                 Put(t, "Z", d.z);
                 Put(t, "NAZWA", d.nazwa);
                 Put(t, "DATA", d.data);
                 if (d.deleted) t.SetDeleted(true);
               });

    if (c.withSales) WriteRegister(file("v_p.dbf"), c.sales, true, c.memoRegisters, c.contractorRegisters);
    if (c.withPurchase) WriteRegister(file("v_z.dbf"), c.purchase, false, c.memoRegisters, c.contractorRegisters);

    struct PtuRow {
      double lpg;
    };
    WriteTable(file("vat_ptu.dbf"), {F("LPG", 'N', 10), F("STAWKA", 'C', 2), F("KWOTA", 'N', 12, 2)},
               std::vector<PtuRow>{{1}, {2}, {3}}, [](platform::dbf::Table& t, const PtuRow& r) {
                 Put(t, "LPG", r.lpg);
                 Put(t, "STAWKA", "23");
                 Put(t, "KWOTA", r.lpg * 10);
               });

    struct Counters {
      double p, z;
    };
    WriteTable(file("v_data.dbf"), {F("P_LPP", 'N', 10), F("Z_LPP", 'N', 10)},
               std::vector<Counters>{{c.p_lpp, c.z_lpp}}, [](platform::dbf::Table& t, const Counters& r) {
                 Put(t, "P_LPP", r.p);
                 Put(t, "Z_LPP", r.z);
               });

    // Runs after WriteTable has closed the tables, so the index keys are computed from complete
    // data. A register that was not written gets no index.
    if (package.withIndexes) {
      auto stem = [&](const char* name) { return folder + "\\" + Name(c, name); };
      platform::RebuildStructuralIndex(stem("ks_dok"), c.documentOrders);
      platform::RebuildStructuralIndex(stem("vat_ptu"), {{"lpg", "lpg"}});
      if (c.withSales)
        platform::RebuildStructuralIndex(stem("v_p"), {{"lpp", "lpp"},
                                                       {"dat", "mc+dtos(data)+str(lpp,10,0)"},
                                                       {"lpk", "lpp_ks"},
                                                       {"fis", "str(lpp,10,0)+kor_fisk"}});
      if (c.withPurchase)
        platform::RebuildStructuralIndex(stem("v_z"), {{"lpp", "lpp"},
                                                       {"dat", "rmc+dtos(data)+str(lpp,10,0)"},
                                                       {"lpk", "lpp_ks"}});
    }
  }
}

// Builds a company whose registers each hold entries + groups * (groupSize - 1) + predeleted
// records, as long as groups does not exceed entries. With 60 entries, 3 groups of 3 and 2 flagged
// records that is 60 + 6 + 2 = 68.
Company Generate(int number, int entries, int groups, int groupSize, int predeleted, unsigned seed) {
  Company c;
  c.number = number;
  // The generator depends only on seed and company number, so the same arguments repeat the same
  // order. Both registers draw from it in turn, so swapping the two makeRegister calls changes
  // their contents.
  std::mt19937 rng(seed * 7919u + static_cast<unsigned>(number));
  auto start = platform::Date::FromYmd(2023, 1, 1);

  for (int i = 1; i <= entries; ++i) {
    Document d;
    d.lpp = i;
    d.nazwa = "Dokument " + std::to_string(i);
    // The remainder keeps the dates inside 2023: document 1 falls on 2 January, document 364 on 31
    // December and document 365 on 1 January again. Register entries use the same formula and so
    // share the date of their document.
    d.data = platform::Date{start.julian + (i % 365)};
    c.documents.push_back(d);
  }

  auto makeRegister = [&](std::vector<RegisterEntry>& reg) {
    for (int i = 1; i <= entries; ++i) {
      RegisterEntry e;
      e.lpp = i;
      e.lpp_ks = i;
      e.data = platform::Date{start.julian + (i % 365)};
      int y, m, dd;
      e.data.ToYmd(y, m, dd);
      // Two digits, as the field is two characters wide and part of a sort key: March is "03".
      e.mc = (m < 10 ? "0" : "") + std::to_string(m);
      reg.push_back(e);
    }
    // Shuffled before the copies are made, so that the entries chosen for duplication, the first
    // ones in the register, are random numbers.
    std::shuffle(reg.begin(), reg.end(), rng);
    const std::size_t base = reg.size();
    // Duplicate groups: copies of distinct existing entries.
    int copies = std::min(groups, entries);
    // Copies go to the end, so the front entries stay in place and each group repeats a different
    // number. A group size of 3 adds two copies to the original; a size of 1 adds none.
    for (int g = 0; g < copies; ++g)
      for (int k = 1; k < groupSize; ++k) reg.push_back(reg[static_cast<std::size_t>(g)]);
    // Records flagged for deletion before the run, with numbers of their own.
    for (int k = 0; k < predeleted; ++k) {
      RegisterEntry e;
      // With 60 entries the flagged records take 61, 62 and so on, so they join no duplicate
      // group. Their document number 0 matches no generated document.
      e.lpp = entries + 1 + k;
      e.lpp_ks = 0;
      e.data = start;
      e.deleted = true;
      reg.push_back(e);
    }
    // Scatter the added records over the register.
    for (std::size_t i = base; i < reg.size(); ++i) {
      // The range ends at the record itself, so it may also stay where it is. A later swap can
      // move a record scattered earlier, but none is lost or doubled.
      std::uniform_int_distribution<std::size_t> pos(0, i);
      std::swap(reg[i], reg[pos(rng)]);
    }
  };
  makeRegister(c.sales);
  makeRegister(c.purchase);
  // One past the highest number of the visible entries; the flagged records are not counted.
  c.p_lpp = entries + 1;
  c.z_lpp = entries + 1;
  return c;
}

}  // namespace pkgbuild
