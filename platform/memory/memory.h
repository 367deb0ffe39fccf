// The process's memory: handing freed memory back to the host.
//
// The allocator may keep freed blocks for later use instead of returning them
// to the host, so that a process that builds and drops large arrays one after
// another (the keys of one order, then of the next) holds the largest of them
// several times over. The operation that builds such arrays one after another
// (the rebuild of an index, before each order) calls ReturnFreeMemory, so
// that what the process holds follows what it uses. The routines that make
// and drop the arrays (the key sort) do not call it.
#pragma once

namespace platform {

void ReturnFreeMemory();

}  // namespace platform
