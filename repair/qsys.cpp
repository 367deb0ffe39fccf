/*
 * Gives 1-based access to the public list Qsys.
 */
#include "repair/qsys.h"

#include "platform/settings/settings.h"

namespace repair {

platform::Value& Qsys(int slot) {
  platform::List& list = platform::PublicGet("Qsys").list();
  static platform::Value none;
  if (slot < 1 || slot > static_cast<int>(list.size())) {
    // Resetting here drops whatever a caller wrote through an earlier out-of-range reference.
    none = platform::Value();
    return none;
  }
  return list[slot - 1];
}

std::string QsysText(int slot) { return Qsys(slot).text(); }

}  // namespace repair
