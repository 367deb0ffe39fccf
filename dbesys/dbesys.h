// Database engine set-up: the date format, the Polish collation and the table
// engines, prepared once at start before any table is opened.
#pragma once

#include "platform/value/value.h"

void dbeSys();

namespace dbesys {
// The Polish collation weights for code page 852: a list of 256 numbers, the
// weight of code 0 first.
platform::List PolishCollation();
}  // namespace dbesys
