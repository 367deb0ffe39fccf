// The de-duplication pass over one VAT register of one company.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/callstack/callstack.h"
#include "repair/run_state.h"

namespace repair {

// What tells the sales register's pass from the purchase register's.
struct RegisterParams {
  std::string_view table;         // table file in the company folder
  std::string_view alias;
  std::string_view tempIndex;     // temporary index file in the temporary folder
  std::string_view key;           // key expression of the temporary order
  void (*deleteEntry)(platform::Here);  // the library's delete operation
  std::string_view tableName;     // table name handed to the index rebuild
  std::vector<std::pair<std::string, std::string>> orders;  // rebuilt orders: name, key
  std::string_view okText;        // progress text when there were no duplicates
  std::string_view deletedText;   // progress text before the count of deleted entries
  std::string_view reportLabel;   // report line label
};

const RegisterParams& SalesRegister();
const RegisterParams& PurchaseRegister();

// The marker stored in `z` of a duplicate entry and of its document.
std::string Marker();

// The archive of the entries that the pass removes from register r of company
// it: a table of the register's structure in the temporary folder's "usun"
// folder, named after the company and the register (temp\usun\firma12_v_p.dbf).
std::string ArchiveFolder();
std::string ArchivePath(const RegisterParams& r, int it);

// Runs the pass on register r of the company in Qsys slot 1; answers the
// register's highest entry number.
double RegisterPass(const RegisterParams& r, RunState& s, platform::Here here = {});

}  // namespace repair
