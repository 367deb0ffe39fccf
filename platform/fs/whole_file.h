// Reading a whole file named in the system's form, telling a missing file
// from one that cannot be read.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class WholeFile { Read, Missing, Failed };

// Reads every byte of the file into bytes. Missing: there is no such file
// (bytes empty). Failed: it is there but cannot be looked at, opened or read
// (*osCode tells why); nothing is raised, the caller decides.
WholeFile ReadWholeFile(std::string_view systemPath, std::string& bytes, int* osCode = nullptr);

}  // namespace platform
