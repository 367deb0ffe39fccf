// Facts about the running program that differ between hosts.
#pragma once

#include <string>

namespace platform {
// What the host appends to a program's file name: ".EXE" on Windows, nothing on POSIX.
std::string ExecutableSuffix();
}  // namespace platform
