#include "platform/sysinfo/sysinfo.h"

#include <cstdio>

#ifndef WIRDAN_VERSION
#define WIRDAN_VERSION "0.0.0"
#endif
// The build number; builds that count them pass it as a compile definition.
#ifndef WIRDAN_BUILD_NUMBER
#define WIRDAN_BUILD_NUMBER "1"
#endif

namespace platform {

std::string Version() { return WIRDAN_VERSION; }

std::string Version(int which) {
  if (which == 3) return WIRDAN_BUILD_NUMBER;
  return Version();
}

std::string Time() {
  LocalClock c = Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour % 100, c.minute % 100, c.second % 100);
  return buf;
}

}  // namespace platform
