// An NTX index file opened for a table, as the program opens one: whatever
// order it accepts must give its keys in order and only records of the table.
#include <string>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "platform/workarea/workarea.h"

namespace fuzz {

int Ntx(const std::uint8_t* data, std::size_t size) {
  Setup();
  MakeSampleTable("n");
  WriteFile("n.ntx", std::string_view(reinterpret_cast<const char*>(data), size));
  if (!platform::DbUseArea("n.dbf", "N", "DBFNTX")) return 0;
  if (platform::OrdListAdd("n.ntx")) CheckOrdersOfCurrentArea();
  platform::DbCloseAll();
  return 0;
}

}  // namespace fuzz
