// What the platform tells about itself and its host: its version and build
// number, the operating system and the local clock.
#pragma once

#include <string>

namespace platform {

// The platform layer's version, "0.1.0".
std::string Version();
// Version(3): the build number; other selectors give Version().
std::string Version(int which);

// The operating system's name and version, "Linux 6.1.0-18-amd64".
std::string OS();

// The processor cores this process may run on (at least 1).
int Cores();

// The local time of day.
struct LocalClock {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  int weekday = 0;           // 0 Sunday .. 6 Saturday
  int utcOffsetMinutes = 0;  // east of UTC positive
};
LocalClock Now();
// "hh:mm:ss", 24-hour clock.
std::string Time();

}  // namespace platform
