// The check's look at one table of a company: opened read-only without a
// lock, and what lies beside it that an interrupted run left.
#pragma once

#include <string>
#include <string_view>

#include "repair/check_report.h"

namespace repair {

// Opens folder + file read-only under the alias; a table that does not open
// (missing, damaged, held where holds keep readers out) is reported as a
// problem and the answer is false.
bool OpenForLook(CheckReport& report, int it, const std::string& folder, std::string_view file,
                 std::string_view alias);
// Reports what an exclusive open of the current area's table would settle or
// remove beside it, and every order of its structural index whose keys do
// not fit the table.
void ReportBeside(CheckReport& report, int it);
// Reports the writer's temporaries left beside a file (a name in the
// system's form).
void ReportTemporaries(CheckReport& report, int it, const std::string& systemPath);

}  // namespace repair
