// What the fuzz targets share: a private working folder, the platform set up
// as the program sets it up, a small register-like table to open index files
// and expressions against, and the checks a target aborts on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Sets the platform up once a process: a fresh working folder (made the
// current folder, removed at exit), the engines and collation of the program's
// start, and an error handler that answers false and counts what it is given.
void Setup();

// Failures handed to the error handler since the process started.
std::size_t FailureCount();

// Writes the bytes to the file (a path in the working folder, "/" separated).
void WriteFile(const std::string& relative, std::string_view bytes);

// The small table "<stem>.dbf" in the working folder, made on first use: the
// fields of the register and document tables, a few dozen records, some of
// them flagged for deletion. Answers its record count.
std::uint32_t MakeSampleTable(const std::string& stem);
// The raw bytes of each record of the sample table, deleted flag first.
const std::vector<std::string>& SampleRecords();

// Reports a broken invariant and aborts (libFuzzer and the replay test both
// see a crash).
[[noreturn]] void Violation(const std::string& what);

// Checks every order of the current work area: each order's keys in
// navigation order, every record number within the table, and a walk along
// the order that stays on records of the table. Aborts otherwise.
void CheckOrdersOfCurrentArea();

}  // namespace fuzz
