// The undo of repairs: the entries they removed, kept in temp\usun\, go back
// into their registers.
#pragma once

namespace repair {

// Brings back every archived entry of company `company` (every company for
// 0): each register regains what it held before the repairs, its orders are
// rebuilt, and the documents' markers are set back as they were. Answers the
// exit status: 0 done, 2 the package in use (a reported failure ends the run
// through the error handler, with status 1).
int RestoreRun(int company);

}  // namespace repair
