// The run environment: the public lists, the frame strings, the numbered
// settings and the cleared console, set up before any data is touched.
#pragma once

namespace repair {

// Applies the 21 settings of the run, in their order.
void StartInit();
// Steps 1 to 6 of the opening sequence of main.
void OpenRunEnvironment();

}  // namespace repair
