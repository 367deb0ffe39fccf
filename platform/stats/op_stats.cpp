#include "platform/stats/op_stats.h"

#include <array>

namespace platform {

namespace {
std::array<double, 5>& Totals() {
  static std::array<double, 5> t{};
  return t;
}
}  // namespace

void OpStatsAdd(OpKind kind, double seconds) { Totals()[static_cast<std::size_t>(kind)] += seconds; }
void OpStatsReset() { Totals() = {}; }

std::map<std::string, double> OpStatsSeconds() {
  const auto& t = Totals();
  return {{"scan", t[0]}, {"temporary_order", t[1]}, {"delete_and_pack", t[2]}, {"rebuild", t[3]}, {"counters", t[4]}};
}

}  // namespace platform
