// The process-wide choice of file back end.
#include "platform/fs/vfs.h"

#include <atomic>

namespace platform::fs {

namespace {
// Null stands for the host's back end, so CurrentVfs works before any SetVfs.
std::atomic<Vfs*> installed{nullptr};
}

bool FileHandle::ReadRuns(ReadRun* runs, std::size_t count, int /*threads*/) {
  for (std::size_t i = 0; i < count; ++i) {
    ReadRun& r = runs[i];
    r.osCode = 0;
    r.got = ReadAt(r.offset, r.buf, r.n, &r.osCode);
    if (r.got != static_cast<long long>(r.n)) return false;
  }
  return true;
}

Vfs& CurrentVfs() {
  Vfs* v = installed.load(std::memory_order_acquire);
  return v ? *v : HostVfs();
}

Vfs* SetVfs(Vfs* vfs) {
  // The swap is one step, and its release pairs with the acquire in CurrentVfs: a thread that sees
  // the pointer sees the finished object.
  Vfs* previous = installed.exchange(vfs, std::memory_order_acq_rel);
  return previous ? previous : &HostVfs();
}

}  // namespace platform::fs
