// The counterpart that must compile, so that a failure of the other file means
// what it should.
#include "platform/text/cp852.h"

using namespace platform::literals;

int main() { return static_cast<int>("Cena w zł"_cp.size()); }
