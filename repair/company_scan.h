// The repair run: the walk over the company folders.
#pragma once

namespace repair {
// The run's main routine.
void main();
}  // namespace repair
