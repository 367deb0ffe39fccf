// The check: what a repair run would do in the package, found by reading
// alone. It walks the companies and registers as the run does, with the same
// rules, and writes nothing (see docs/check.md).
#pragma once

#include <iosfwd>

namespace repair {

// Runs the check in the current folder (the package's root): the report on
// standard output (plain lines, or one JSON object a line), a failure on
// standard error, both through the platform; or, for a caller that reads
// them, on out and err as UTF-8. Answers the
// exit status: 0 when a repair would change nothing and nothing is damaged,
// 3 when it would or something is, 1 after a failure.
int CheckRun(bool json);
int CheckRun(bool json, std::ostream& out, std::ostream& err);

}  // namespace repair
