// The files this process holds open, by name. Windows cannot rename a new
// file over one that a handle still holds; the crash-safe replacement of a
// table that is open (a pack) therefore parks the process's own handles of
// the target on the null device for the rename, and gives them the target
// back if the rename fails.
#pragma once

#include <string>

#include "platform/fs/fs.h"

namespace platform::win32 {

void RegisterOpenFile(int fd, const std::string& hostPath, bool writable, fs::OsFile::Lock lock);
void UnregisterOpenFile(int fd);

// Parks every registered descriptor of the file except `except`; answers how
// many were parked.
int ParkHolders(const std::string& hostPath, int except);
// Opens the file again for every descriptor parked for it (after a failed
// rename), or forgets them (after a successful one: they now hold the
// nameless old file's place and close with their owners).
void RestoreHolders(const std::string& hostPath);
void ForgetParked(const std::string& hostPath);

}  // namespace platform::win32
