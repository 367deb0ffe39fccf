/*
 * Holds a file open with no sharing, so that other opens of it fail until the handle is closed,
 * and probes with a sharing open whether a file can be used.
 */
#include "support/hold_file.h"

#include <windows.h>

namespace testsupport {

HeldFile::HeldFile(const std::filesystem::path& p) {
  HANDLE h = CreateFileW(p.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  handle_ = reinterpret_cast<long long>(h);
  held_ = true;
}

HeldFile::~HeldFile() { Release(); }

void HeldFile::Release() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  // Marks the handle as closed, so the destructor after an explicit release closes nothing twice.
  handle_ = -1;
  held_ = false;
}

bool AnotherProgramCanUse(const std::filesystem::path& p) {
  HANDLE h = CreateFileW(p.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace testsupport
