// The process-wide choice of file back end.
#include "platform/fs/vfs.h"

#include <atomic>

namespace platform::fs {

namespace {
std::atomic<Vfs*> installed{nullptr};
}

Vfs& CurrentVfs() {
  Vfs* v = installed.load(std::memory_order_acquire);
  return v ? *v : HostVfs();
}

Vfs* SetVfs(Vfs* vfs) {
  Vfs* previous = installed.exchange(vfs, std::memory_order_acq_rel);
  return previous ? previous : &HostVfs();
}

}  // namespace platform::fs
