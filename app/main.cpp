// The program's entry: the platform's start-up, then the run.
#include <cstdio>

#include "platform/error/error.h"

int main() {
  try {
    return 0;
  } catch (const platform::QuitException& q) {
    return q.status;
  } catch (const platform::BreakException&) {
    return 1;
  }
}
