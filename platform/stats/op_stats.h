// Time spent in the platform's heavier table operations, for benchmarks: each
// operation adds its wall-clock time to the account of its kind. Creating an
// order counts as TemporaryOrder (the run creates only its temporary one),
// flagging for deletion and packing as DeleteAndPack, rebuilding a structural
// index as Rebuild; Scan and Counters are for callers that time their own
// parts.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace platform {

enum class OpKind { Scan, TemporaryOrder, DeleteAndPack, Rebuild, Counters };

void OpStatsAdd(OpKind kind, double seconds);
void OpStatsReset();
// Seconds per kind: "scan", "temporary_order", "delete_and_pack", "rebuild", "counters".
std::map<std::string, double> OpStatsSeconds();

class OpTimer {
 public:
  explicit OpTimer(OpKind kind) : kind_(kind), start_(std::chrono::steady_clock::now()) {}
  ~OpTimer() {
    OpStatsAdd(kind_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
  }
  OpTimer(const OpTimer&) = delete;
  OpTimer& operator=(const OpTimer&) = delete;

 private:
  OpKind kind_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace platform
