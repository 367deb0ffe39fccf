/*
 * Asks the C library to return free heap memory to the system, with no spare room kept at the top.
 */
#include <malloc.h>

#include "platform/memory/memory.h"

namespace platform {

void ReturnFreeMemory() { malloc_trim(0); }

}  // namespace platform
