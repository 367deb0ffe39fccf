// The check's look at the document book and at one register of a company:
// what the register pass would remove, found as the pass finds it.
#pragma once

#include <map>
#include <string>

#include "repair/check_report.h"
#include "repair/register_pass.h"

namespace repair {

// The company's document book, open read-only for the company's look: its
// leftovers and orders are reported and the mark the run blanks on its first
// record counted when it is constructed; the documents' names are read when
// first asked for.
class Documents {
 public:
  Documents(CheckReport& report, int it, const std::string& folder);
  ~Documents();
  Documents(const Documents&) = delete;
  Documents& operator=(const Documents&) = delete;
  // The name (nazwa) of the document the register pass finds for lpp_ks;
  // empty when none is found.
  std::string Name(double lpp_ks);

 private:
  bool open_ = false;
  bool read_ = false;
  std::map<double, std::string> names_;
};

// What the look at one register found.
struct RegisterLook {
  bool read = false;   // the register was read (its highest number is known)
  double highest = 0;  // the highest entry number, as the pass yields it
};

RegisterLook LookAtRegister(const RegisterParams& r, bool sales, int it, const std::string& folder,
                            CheckReport& report, Documents& docs);

}  // namespace repair
