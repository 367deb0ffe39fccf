// The run environment: the public lists, the frame strings, the numbered
// settings and the cleared console, set up before any data is touched.
#pragma once

namespace repair {

// Applies the 21 settings of the run, in their order.
void StartInit();
// The opening sequence of main: the public lists, the frame strings, the
// numbered settings, the colour, console output and a blank console.
void OpenRunEnvironment();

}  // namespace repair
