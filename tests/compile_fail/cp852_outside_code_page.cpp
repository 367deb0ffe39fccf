// Must not compile: "€" has no code page 852 byte.
#include "platform/text/cp852.h"

using namespace platform::literals;

int main() { return static_cast<int>("Cena w €"_cp.size()); }
