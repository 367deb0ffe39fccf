// The program's command line: the options it takes, its usage, its version,
// and the answer to a command line that needs no run. Every text is code page
// 852, written at the edge by the platform's standard streams.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/cmdline/command_line.h"

namespace appsys {

// The program's modes (ids of its option table); kRun is the plain run.
enum ProgramMode : int { kRun = 0, kHelp = 1, kVersion = 2, kCheck = 3, kRestore = 4 };

// The exit status of a command line the program does not take.
inline constexpr int kUsageStatus = 64;

const std::vector<platform::cmdline::ModeOption>& ProgramOptions();

platform::cmdline::CommandLine ReadCommandLine(int argc, const char* const* argv,
                                               platform::cmdline::Host host = platform::cmdline::ThisHost());

// The usage: how to run the program, its options, its exit statuses.
std::string UsageText(platform::cmdline::Host host = platform::cmdline::ThisHost());
// The version and the build: "wirdan 1.0.0" and the commit and host target.
std::string VersionText();
// What is wrong with a command line that has a problem, in one line.
std::string ProblemText(const platform::cmdline::CommandLine& cl);

// Answers the modes that need nothing else of the program (the usage, the
// version) and a command line with a problem (its line and the usage on
// standard error), writing nothing but to the standard streams, and returns
// the exit status; nothing for a command line that goes on to a run.
std::optional<int> AnswerCommandLine(const platform::cmdline::CommandLine& cl,
                                     platform::cmdline::Host host = platform::cmdline::ThisHost());

}  // namespace appsys
