// Runs a program in a folder with a given standard input and collects what it
// printed and its exit status.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
  int status = -1;       // exit status; 128 + signal number when killed
  std::string out;       // standard output
  std::string err;       // standard error
};

// Sees the standard output gathered so far each time more has come, with the
// program's process id (to send it signals).
using OutputWatch = std::function<void(int pid, const std::string& outSoFar)>;

ProgramResult RunProgram(const std::filesystem::path& program, const std::filesystem::path& cwd,
                         const std::string& input = {}, std::vector<std::string> args = {},
                         int timeoutSeconds = 120, const OutputWatch& watch = {});

// The built program and package builder.
std::filesystem::path WirdanBinary();

}  // namespace testsupport
