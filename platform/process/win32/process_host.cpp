// The running program on Windows: its path, the machine's name, the current
// folder, the process id, pauses (during which the window answers its
// messages).
#include <windows.h>

#include <vector>

#include "platform/process/process.h"
#include "platform/text/win32/wide.h"
#include "platform/window/host_events.h"

namespace platform {

std::string ExecutableSuffix() { return ".EXE"; }

std::string AppName(bool full) {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    // A path that does not fit is cut and n equals the buffer size, so only a smaller n is a whole
    // path. Otherwise the buffer doubles, from 260 to 520 and on.
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      std::string path = win32::Narrow(std::wstring_view(buf.data(), n));
      if (full) return path;
      auto slash = path.find_last_of("\\/");
      return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    buf.resize(buf.size() * 2);
  }
}

std::string ComputerName() {
  wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // Goes in as the room including the terminator and comes out as the length without it.
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(buf, &n)) return {};
  return win32::Narrow(std::wstring_view(buf, n));
}

std::string CurrentDir() {
  // This first call answers the size with the terminator, the second the length without it, hence
  // the resize after it.
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  n = GetCurrentDirectoryW(n, buf.data());
  buf.resize(n);
  std::string dir = win32::Utf8FromWide(buf);  // a host path
  // A drive root such as "C:\" is three characters long and keeps its separator, because "C:"
  // alone means the current folder of that drive.
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  return dir;
}

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

void HostPause(int hundredths) {
  ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(hundredths) * 10;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= until) break;
    // A wait that returns early is followed by one for the remaining milliseconds.
    WaitForHostEvents(static_cast<int>(until - now));
  }
}

}  // namespace platform
