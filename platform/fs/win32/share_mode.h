// What other handles may do with a file while this one holds it.
#pragma once

#include <windows.h>

#include "platform/fs/fs.h"

namespace platform::win32 {

// Exclusive: nobody else may read or write it. The one thing left to others
// is deleting access, which the crash-safe replacement needs to rename the new
// copy over a table that is open (the old file then loses its name while this
// handle still holds it). Shared: others may read and write too, but an
// exclusive open fails while it is held.
inline DWORD ShareModeFor(fs::OsFile::Lock lock) {
  switch (lock) {
    case fs::OsFile::Lock::Exclusive:
      return FILE_SHARE_DELETE;
    case fs::OsFile::Lock::Shared:
      return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    case fs::OsFile::Lock::None:
      break;
  }
  return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

}  // namespace platform::win32
