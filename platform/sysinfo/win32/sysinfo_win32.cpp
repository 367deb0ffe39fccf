/*
 * Answers the same questions through Win32 calls. OS formats what RealVersion finds, where a major
 * number of 0 stands for "not known"; Cores and Now ask the system directly at each call.
 */
#include <windows.h>

#include <string>

#include "platform/sysinfo/sysinfo.h"

namespace platform {

namespace {
// The version the system itself reports; GetVersionEx answers what the
// program's manifest allows it to know.
struct OsVersion {
  unsigned long major = 0, minor = 0, build = 0;
};

OsVersion RealVersion() {
  OsVersion v;
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // ntdll is loaded in every Win32 process, so its handle is only looked up; no reference is taken
  // and none has to be released.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return v;
  auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!fn) return v;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (fn(&info) != 0) return v;
  v.major = info.dwMajorVersion;
  v.minor = info.dwMinorVersion;
  v.build = info.dwBuildNumber;
  return v;
}
}  // namespace

std::string OS() {
  OsVersion v = RealVersion();
  if (v.major == 0) return "Windows";
  return "Windows " + std::to_string(v.major) + "." + std::to_string(v.minor) + " build " + std::to_string(v.build);
}

int Cores() {
  // The cores the process is allowed to run on, else the system's.
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int n = 0;
    // Each step clears the lowest set bit, so the loop runs once per allowed core: 1011, 1010,
    // 1000, 0 counts 3.
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

LocalClock Now() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  LocalClock c;
  c.year = st.wYear;
  c.month = st.wMonth;
  c.day = st.wDay;
  c.hour = st.wHour;
  c.minute = st.wMinute;
  c.second = st.wSecond;
  c.weekday = st.wDayOfWeek;
  TIME_ZONE_INFORMATION tz{};
  DWORD which = GetTimeZoneInformation(&tz);
  long bias = tz.Bias;
  if (which == TIME_ZONE_ID_DAYLIGHT) bias += tz.DaylightBias;
  else if (which == TIME_ZONE_ID_STANDARD) bias += tz.StandardBias;
  // A Windows bias is what must be added to local time to reach UTC, hence the sign change: Bias
  // -60 with DaylightBias -60 gives 120.
  c.utcOffsetMinutes = static_cast<int>(-bias);
  return c;
}

}  // namespace platform
