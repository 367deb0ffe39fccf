// The running program and its host: facts that differ between hosts, and the
// process-level services (program name, machine name, current folder, pauses).
#pragma once

#include <string>

namespace platform {

// What the host appends to a program's file name: ".EXE" on Windows, nothing on POSIX.
std::string ExecutableSuffix();

// The running program: its full path (full) or its file name only, as the
// program's text (code page 852).
std::string AppName(bool full = true);
std::string ComputerName();
// The current folder, in the host's form, without a trailing separator.
std::string CurrentDir();
// The id of this process.
long ProcessId();

// Pauses for the given hundredths of a second.
void Sleep(int hundredths);
// Test switch: with sleeping disabled Sleep returns at once.
void SetSleepEnabled(bool enabled);

// The host's part of Sleep: waits the given hundredths of a second (defined by
// the host's back end).
void HostPause(int hundredths);

}  // namespace platform
