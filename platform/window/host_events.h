// The messages of the program's own windows on hosts with a window system.
// The run works on the user-interface thread, so the window's messages are
// answered at the run's safe points (see close_request.h) and during pauses:
// the window paints while the run works and its close button is heard.
// Hosts without a window system do nothing here.
#pragma once

namespace platform {

// Answers the messages waiting; cheap when called often (at most one look at
// the message queue every few milliseconds).
void PollHostEvents();
// Waits at most the given milliseconds, answering messages as they come.
void WaitForHostEvents(int milliseconds);

}  // namespace platform
