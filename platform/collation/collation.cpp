/*
 * Keeps the registered weight tables by number in one shared state, along with a copy of the
 * selected table. Comparisons read that copy and so need no map lookup, which means both
 * registering and selecting must keep it up to date.
 */
#include "platform/collation/collation.h"

#include <map>

namespace platform {

namespace {
Weights Identity() {
  Weights w{};
  for (int i = 0; i < 256; ++i) w[i] = static_cast<std::uint8_t>(i);
  return w;
}
struct State {
  std::map<int, Weights> tables{{0, Identity()}};
  int current = 0;
  Weights weights = Identity();
};
State& S() {
  static State s;
  return s;
}
}  // namespace

bool SetCollationTable(int n, const List& weights) {
  if (weights.size() != 256) return false;
  Weights w{};
  for (std::size_t i = 0; i < 256; ++i) {
    if (!weights[i].IsNumber()) return false;
    double d = weights[i].number();
    if (d < 0 || d > 255) return false;
    // Fractions are cut off: 65.9 is stored as 65.
    w[i] = static_cast<std::uint8_t>(d);
  }
  S().tables[n] = w;
  if (S().current == n) S().weights = w;
  return true;
}

int SetCollation(int n) {
  int old = S().current;
  auto it = S().tables.find(n);
  // An unregistered number leaves the selection as it was.
  if (it != S().tables.end()) {
    S().current = n;
    S().weights = it->second;
  }
  return old;
}

int CurrentCollation() { return S().current; }
const Weights& CurrentWeights() { return S().weights; }

int CollateCompare(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  int c = CollateCompare(S().weights, reinterpret_cast<const std::uint8_t*>(a.data()),
                         reinterpret_cast<const std::uint8_t*>(b.data()), n);
  // Length decides only when the common part weighs the same, so different bytes of equal weight
  // compare as equal.
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

void ResetCollationForTests() { S() = State{}; }

}  // namespace platform
