// A structural CDX index beside its table, opened with the table as the
// program opens it: every order it accepts, read when first used, must give
// its keys in order and only records of the table.
#include <string>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "platform/workarea/workarea.h"

namespace fuzz {

int Cdx(const std::uint8_t* data, std::size_t size) {
  Setup();
  MakeSampleTable("c");
  WriteFile("c.cdx", std::string_view(reinterpret_cast<const char*>(data), size));
  if (platform::DbUseArea("c.dbf", "C", "FOXCDX")) CheckOrdersOfCurrentArea();
  platform::DbCloseAll();
  return 0;
}

}  // namespace fuzz
