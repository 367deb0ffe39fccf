#include <sys/utsname.h>

#include <ctime>

#include "platform/sysinfo/sysinfo.h"

namespace platform {

std::string OS() {
  utsname u{};
  if (uname(&u) != 0) return "POSIX";
  return std::string(u.sysname) + " " + u.release;
}

LocalClock Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalClock c;
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  c.weekday = tm.tm_wday;
  c.utcOffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
  return c;
}

}  // namespace platform
