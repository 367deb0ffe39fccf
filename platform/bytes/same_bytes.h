// Equality of two short byte strings, as the per-record calls compare names
// and one-character fields: a plain loop for a few bytes, where a call of the
// C library's memcmp would cost more than the comparison itself.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace platform::bytes {

// Strings up to this length are compared byte by byte.
inline constexpr std::size_t kShortBytes = 16;

inline bool SameBytes(const char* a, const char* b, std::size_t n) {
  if (n > kShortBytes) return std::memcmp(a, b, n) == 0;
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

inline bool SameBytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

}  // namespace platform::bytes
