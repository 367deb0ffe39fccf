// Collation tables: 256 weights, one per code page 852 byte. Character values
// (index keys above all) are ordered by the current table. Until a table is
// selected the order is that of the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/value/value.h"

namespace platform {

using Weights = std::array<std::uint8_t, 256>;

// Registers weights (a list of 256 numbers, the weight of code 0 first) under
// number n; false when the list is not 256 numbers from 0 to 255.
bool SetCollationTable(int n, const List& weights);
// Selects a registered table (0: byte order); answers the previous number.
int SetCollation(int n);
int CurrentCollation();
const Weights& CurrentWeights();

// Compares two byte strings by the current weights; a shorter string that is a
// prefix of the other orders first. Answers <0, 0 or >0.
int CollateCompare(std::string_view a, std::string_view b);
inline int CollateCompare(const Weights& w, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    int d = static_cast<int>(w[a[i]]) - static_cast<int>(w[b[i]]);
    if (d != 0) return d;
  }
  return 0;
}

void ResetCollationForTests();

}  // namespace platform
