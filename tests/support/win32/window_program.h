// Starts a program of the window system as a user does: no standard streams,
// so that it shows its console in its own window.
#pragma once

#include <windows.h>

#include <filesystem>

namespace testsupport::win32 {

class WindowProgram {
 public:
  WindowProgram(const std::filesystem::path& program, const std::filesystem::path& cwd);
  ~WindowProgram();
  WindowProgram(const WindowProgram&) = delete;
  WindowProgram& operator=(const WindowProgram&) = delete;
  bool Started() const { return pi_.hProcess != nullptr; }
  DWORD Pid() const { return pi_.dwProcessId; }
  // The exit status; -1 when the program was still running after the
  // seconds given (it is then ended).
  int Wait(int seconds);

 private:
  PROCESS_INFORMATION pi_{};
};

}  // namespace testsupport::win32
