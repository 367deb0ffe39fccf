// The Windows host. The program is one of the window system, so it is
// started without a console: a redirected stream (a file, a pipe) gets UTF-8
// bytes as the plain console lines do; a console window, the program's
// standard one or that of the command prompt it was started from, gets the
// text in its own characters; with neither, the text is shown in a message
// box so that it is not lost.
#include <windows.h>

#include <string>

#include "platform/console/standard_text.h"
#include "platform/text/cp852.h"
#include "platform/text/win32/wide.h"

namespace platform::console {
namespace {

bool WriteAll(HANDLE h, const std::string& bytes) {
  DWORD done = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (!WriteFile(h, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &done, nullptr) || done == 0)
      return false;
    at += done;
  }
  return true;
}

bool WriteConsoleText(HANDLE h, std::string_view cp852text) {
  std::wstring w = win32::Wide(cp852text);
  std::wstring crlf;
  for (wchar_t c : w) {
    if (c == L'\n') crlf += L'\r';
    crlf += c;
  }
  DWORD done = 0;
  return WriteConsoleW(h, crlf.data(), static_cast<DWORD>(crlf.size()), &done, nullptr) != 0;
}

// The console of the command prompt that started the program, when there is one.
HANDLE ParentConsole() {
  static HANDLE console = [] {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return INVALID_HANDLE_VALUE;
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }();
  return console;
}

}  // namespace

void WriteStandardText(StandardStream stream, std::string_view cp852text) {
  HANDLE h = GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (h != nullptr && h != INVALID_HANDLE_VALUE) {
    DWORD mode = 0;
    if (GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode)) {
      if (WriteConsoleText(h, cp852text)) return;
    } else if (GetFileType(h) != FILE_TYPE_UNKNOWN) {
      if (WriteAll(h, cp852::ToUtf8(cp852text))) return;
    }
  }
  HANDLE console = ParentConsole();
  if (console != INVALID_HANDLE_VALUE && WriteConsoleText(console, cp852text)) return;
  MessageBoxW(nullptr, win32::Wide(cp852text).c_str(), L"WIRDAN",
              stream == StandardStream::Error ? MB_OK | MB_ICONWARNING : MB_OK | MB_ICONINFORMATION);
}

}  // namespace platform::console
