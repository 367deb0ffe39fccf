/*
 * Starts a program without standard handles and owns its process handle until destruction. A
 * failed start leaves the process information zeroed, which the other methods take as nothing to
 * wait for or end.
 */
#include "support/win32/window_program.h"

#include <string>

namespace testsupport::win32 {

WindowProgram::WindowProgram(const std::filesystem::path& program, const std::filesystem::path& cwd) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // No standard handles at all, as from the desktop.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nullptr;
  // CreateProcessW may write into the command line, so it needs a buffer of its own.
  std::wstring cmd = L"\"" + program.wstring() + L"\"";
  std::wstring dir = cwd.wstring();
  if (!CreateProcessW(program.wstring().c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si,
                      &pi_))
    pi_ = PROCESS_INFORMATION{};
  else
    CloseHandle(pi_.hThread);
}

WindowProgram::~WindowProgram() {
  if (!pi_.hProcess) return;
  if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 137);
  CloseHandle(pi_.hProcess);
}

int WindowProgram::Wait(int seconds) {
  if (!pi_.hProcess) return -1;
  if (WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(seconds) * 1000) == WAIT_TIMEOUT) {
    TerminateProcess(pi_.hProcess, 137);
    // Termination only begins with the call above; this waits until the process is really gone.
    WaitForSingleObject(pi_.hProcess, INFINITE);
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(pi_.hProcess, &code);
  return static_cast<int>(code);
}

}  // namespace testsupport::win32
