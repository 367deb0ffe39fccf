// The process's memory: handing freed memory back to the host.
//
// The allocator may keep freed blocks for later use instead of returning them
// to the host, so that a process that builds and drops large arrays one after
// another (the keys of one order, then of the next) holds the largest of them
// several times over. Operations that drop large arrays call
// ReturnFreeMemory, so that what the process holds follows what it uses.
#pragma once

namespace platform {

void ReturnFreeMemory();

}  // namespace platform
