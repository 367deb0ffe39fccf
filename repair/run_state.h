// The state of one repair run, local to main and handed to the routines it calls.
#pragma once

#include <string>

namespace repair {

struct RunState {
  int it = 0;          // the company number being worked on
  bool ok = true;      // no duplicate in the current register pass
  bool okk = true;     // no duplicate in the whole run
  std::string st;      // the report text
  int x = 0;           // the row just above the last progress line
  double maxP = 0;     // highest entry number of the sales register
  double maxZ = 0;     // highest entry number of the purchase register
};

}  // namespace repair
