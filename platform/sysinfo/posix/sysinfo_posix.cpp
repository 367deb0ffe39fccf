/*
 * Answers the host questions of sysinfo.h through uname, the scheduler's affinity mask, sysconf
 * and the C library's local time. Its functions share no state; OS and Cores fall back to a fixed
 * answer when their queries fail.
 */
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <ctime>

#include "platform/sysinfo/sysinfo.h"

namespace platform {

std::string OS() {
  utsname u{};
  if (uname(&u) != 0) return "POSIX";
  return std::string(u.sysname) + " " + u.release;
}

int Cores() {
  // The cores the process is held to (taskset, a container's share), else
  // the cores online.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

LocalClock Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalClock c;
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become year 2024, month 1.
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  c.weekday = tm.tm_wday;
  // tm_gmtoff is in seconds east of UTC: 7200 gives 120.
  c.utcOffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
  return c;
}

}  // namespace platform
