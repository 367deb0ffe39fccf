// No window system of the program's own: messages do not exist here.
#include "platform/window/host_events.h"

namespace platform {
void PollHostEvents() {}
void WaitForHostEvents(int) {}
}  // namespace platform
