// The end of a run: the report file and the closing message boxes.
#pragma once

#include "platform/callstack/callstack.h"
#include "repair/run_state.h"

namespace repair {
void RunReport(RunState& s, platform::Here here = {});
// The upper-case folder of the running program, up to its file name.
std::string ProgramFolder();
// True when the current folder is the running program's own folder.
bool StartedInItsOwnFolder();
}  // namespace repair
