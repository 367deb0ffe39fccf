// The program's boxes as the window system shows them: found by their window
// class in a process, read, and closed by pressing one of their buttons, so
// that no test waits on a person.
#pragma once

#include <windows.h>

#include <string>
#include <thread>
#include <vector>
#include <mutex>
#include <atomic>

namespace testsupport::win32 {

struct SeenBox {
  std::wstring title;
  std::vector<std::wstring> lines;
  std::vector<std::wstring> buttons;
  bool ownerDisabled = false;  // the window it belongs to took no input meanwhile
};

// Waits up to `seconds` for a box of the process, reads it and presses its
// button `press` (counted from 1), or Esc for 0. False when none came.
bool CloseNextBox(DWORD pid, int press, double seconds, SeenBox* seen);

// Closes the boxes of the process on a thread of its own as they come, each
// with the next of the given presses (the last one repeats).
class BoxCloser {
 public:
  BoxCloser(DWORD pid, std::vector<int> presses);
  ~BoxCloser();
  BoxCloser(const BoxCloser&) = delete;
  BoxCloser& operator=(const BoxCloser&) = delete;
  std::vector<SeenBox> Seen();
  void Stop();

 private:
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<SeenBox> seen_;
  std::thread thread_;
};

// The program's console window, once the process shows it; null after the seconds given.
HWND WaitForConsoleWindow(DWORD pid, double seconds);

// The wide form of code page 852 text, as the boxes show it.
std::wstring Wide852(const std::string& cp852);

}  // namespace testsupport::win32
