// Win32 error codes as the platform's OS codes (the same numbering, apart from
// a lock held elsewhere, which the platform reports as a sharing violation).
#pragma once

#include <windows.h>

#include "platform/error/error.h"

namespace platform::win32 {

inline int OsCode(DWORD err) {
  if (err == ERROR_LOCK_VIOLATION) return kOsSharingViolation;
  return static_cast<int>(err);
}

inline int LastOsCode() { return OsCode(GetLastError()); }

}  // namespace platform::win32
