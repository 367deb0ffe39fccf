// The process-wide public list Qsys and the other public lists of the run.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace repair {

// Slot n (counted from 1) of Qsys.
platform::Value& Qsys(int slot);
// Slot n of Qsys as text (empty when it holds no text).
std::string QsysText(int slot);

}  // namespace repair
