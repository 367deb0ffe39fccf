// The repair run: the walk over the company folders.
#pragma once

#include <string>

#include "platform/callstack/callstack.h"

namespace repair {
// The run's main routine.
void main();

// The folder of company it under the base path.
std::string CompanyFolder(const std::string& b_path, int it);
// The folder in which the company folders are looked for: the base path up
// to its last "\" (the current folder when it has none).
std::string BaseFolder(const std::string& b_path);
// A base path that names nothing (empty, or a folder that does not exist)
// is a failure: the walk would find no company and report that all are fine.
void BasePathNamesNothing(const std::string& b_path, platform::Here here = {});
}  // namespace repair
