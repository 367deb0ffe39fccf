/*
 * Asks the C runtime to give unused heap memory back to the operating system.
 */
#include <malloc.h>

#include "platform/memory/memory.h"

namespace platform {

void ReturnFreeMemory() { _heapmin(); }

}  // namespace platform
