// Writes sample and test packages of the accounting package with the real
// table engine: the base table, company folders with their tables and the
// structural indexes a real package has.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/value/value.h"

namespace pkgbuild {

struct RegisterEntry {
  double lpp = 0;
  std::string kor_fisk = " ";
  std::string z = " ";
  double lpp_ks = 0;
  platform::Date data;
  std::string mc = "01";  // mc in the sales register, rmc in the purchase register
  bool deleted = false;
  std::string kontrahent;  // the contractor's name (code page 852), where the register has the field
};

struct Document {
  double lpp = 0;
  std::string z = " ";
  std::string nazwa;
  platform::Date data;
  bool deleted = false;
};

struct Company {
  int number = 1;
  std::vector<RegisterEntry> sales;
  std::vector<RegisterEntry> purchase;
  std::vector<Document> documents;
  double p_lpp = 0;
  double z_lpp = 0;
  bool withSales = true;      // false: no v_p.dbf in the folder
  bool withPurchase = true;   // false: no v_z.dbf in the folder
  bool upperCaseNames = false;  // FIRMA1\V_P.DBF instead of firma1\v_p.dbf
  // The document book gets a memo field UWAGI and its memo file (no record
  // points into it).
  bool documentNotes = false;
  // Registers with a memo field (`uwagi`, every entry without a memo) and
  // their memo files beside them.
  bool memoRegisters = false;
  // Registers with the contractor's name, KONTRAHENT (40 characters), after NETTO.
  bool contractorRegisters = false;
  // The orders of the document book's structural index (name, key).
  std::vector<std::pair<std::string, std::string>> documentOrders = {{"lpp", "lpp"}};
};

struct Package {
  // The base path as stored in baza.dbf's field `path`; company folders are
  // made under root + this path (taken relative to root unless absolute).
  std::string basePath = ".\\";
  std::vector<Company> companies;
  bool withIndexes = true;    // structural indexes of the document book, vat_ptu and the registers
};

// Writes the package under root (created when missing). Runs the engine set-up
// first, so that the engines and the collation are those of the program.
void Build(const std::filesystem::path& root, const Package& package);

// A generated company: `entries` register entries in each register numbered
// 1..entries in a shuffled physical order, each linked to its own document;
// `groups` duplicate groups of `groupSize` equal entries in each register
// (copies of existing entries); `predeleted` further records flagged for
// deletion in each register. Counters are set to entries + 1.
Company Generate(int number, int entries, int groups, int groupSize, int predeleted,
                 unsigned seed = 1);

}  // namespace pkgbuild
