// The state of one repair run, local to main and handed to the routines it calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace repair {

// The list of removed entries (temp\usun\usuniete.csv) as this run last read
// or wrote it, and for each archive the highest of its records it names.
struct RemovedListSeen {
  bool read = false;
  std::string bytes;
  std::map<std::string, std::uint32_t> listed;  // archive file name: record number
};

struct RunState {
  int it = 0;          // the company number being worked on
  bool ok = true;      // no duplicate in the current register pass
  bool okk = true;     // no duplicate in the whole run
  std::string st;      // the report text
  int x = 0;           // the row just above the last progress line
  double maxP = 0;     // highest entry number of the sales register
  double maxZ = 0;     // highest entry number of the purchase register
  std::string stamp;   // the run's date and time, "yyyy.mm.dd hh:mm:ss"
  RemovedListSeen removedList;
};

}  // namespace repair
