// The program's run as the benchmarks make it: in the current folder, on the
// headless console, with the one-second pauses left out.
#pragma once

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>

#include "dbesys/dbesys.h"
#include "platform/console/console.h"
#include "platform/error/error.h"
#include "platform/process/process.h"
#include "repair/company_scan.h"

namespace benchrun {

// The console, the pauses and the table engines, as the program sets them up.
// The package the benchmark has just written or copied is put on disk first,
// as a user's package is when the program starts: otherwise the run's
// flushes would also write the copy's pages and be timed for it.
inline void PrepareHeadlessRun() {
  ::sync();
  platform::ConsoleSelectBackend(platform::ConsoleBackend::Headless);
  platform::SetSleepEnabled(false);
  dbeSys();
}

// One repair run; its seconds. A run that ends early fails the benchmark.
inline double TimedRun(benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  try {
    repair::main();
  } catch (const platform::QuitException&) {
    state.SkipWithError("the run ended early");
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace benchrun
