// Thread identity as the platform numbers it: the thread that first asks is the
// user-interface thread, number 1; every other thread gets the next number.
#pragma once

namespace platform {
int CurrentThreadId();
int UIThreadId();
}  // namespace platform
