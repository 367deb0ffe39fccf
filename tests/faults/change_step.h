// How the crash kinds of a walk share the points after the disk's changes:
// 1 (every kind crashes after every change), or k (each kind after every k-th,
// from an offset of its own, so that k kinds together still crash after every
// change). WIRDAN_FAULT_CHANGE_STEP=k sets it, WIRDAN_FAULT_WALK=all makes it
// 1; the build gives the default (the sanitizers, which slow every run down,
// share the changes among the four crash kinds).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#ifndef WIRDAN_FAULT_CHANGE_STEP_DEFAULT
#define WIRDAN_FAULT_CHANGE_STEP_DEFAULT 1
#endif

namespace faultrun {

inline long long ChangeStep() {
  if (const char* all = std::getenv("WIRDAN_FAULT_WALK"); all && std::string(all) == "all") return 1;
  if (const char* step = std::getenv("WIRDAN_FAULT_CHANGE_STEP")) return std::max(1LL, std::atoll(step));
  return WIRDAN_FAULT_CHANGE_STEP_DEFAULT;
}

}  // namespace faultrun
