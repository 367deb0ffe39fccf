// Whole numbers as the file formats store them: little-endian (low byte first)
// in table headers, binary fields, NTX pages and most of a CDX node;
// big-endian in memo headers and blocks and in CDX interior pointers.
//
// The pointer forms read and write at any byte address (no alignment needed);
// the forms with a byte string and an offset serve whole headers and files
// held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::bytes {

namespace detail {
inline std::uint64_t LoadLe(const void* p, int n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}
inline std::uint64_t LoadBe(const void* p, int n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[i];
  return v;
}
inline void StoreLe(void* p, std::uint64_t v, int n) {
  auto* b = static_cast<std::uint8_t*>(p);
  for (int i = 0; i < n; ++i, v >>= 8) b[i] = static_cast<std::uint8_t>(v);
}
inline void StoreBe(void* p, std::uint64_t v, int n) {
  auto* b = static_cast<std::uint8_t*>(p);
  for (int i = n - 1; i >= 0; --i, v >>= 8) b[i] = static_cast<std::uint8_t>(v);
}
}  // namespace detail

inline std::uint16_t Le16(const void* p) { return static_cast<std::uint16_t>(detail::LoadLe(p, 2)); }
inline std::uint32_t Le32(const void* p) { return static_cast<std::uint32_t>(detail::LoadLe(p, 4)); }
inline std::uint64_t Le64(const void* p) { return detail::LoadLe(p, 8); }
inline std::uint16_t Be16(const void* p) { return static_cast<std::uint16_t>(detail::LoadBe(p, 2)); }
inline std::uint32_t Be32(const void* p) { return static_cast<std::uint32_t>(detail::LoadBe(p, 4)); }
inline std::uint64_t Be64(const void* p) { return detail::LoadBe(p, 8); }

inline void PutLe16(void* p, std::uint16_t v) { detail::StoreLe(p, v, 2); }
inline void PutLe32(void* p, std::uint32_t v) { detail::StoreLe(p, v, 4); }
inline void PutLe64(void* p, std::uint64_t v) { detail::StoreLe(p, v, 8); }
inline void PutBe16(void* p, std::uint16_t v) { detail::StoreBe(p, v, 2); }
inline void PutBe32(void* p, std::uint32_t v) { detail::StoreBe(p, v, 4); }
inline void PutBe64(void* p, std::uint64_t v) { detail::StoreBe(p, v, 8); }

// At an offset of a byte string. Taking std::string and std::string_view (and
// not a bare character pointer, which would be read up to a zero byte) keeps
// a pointer from landing here by accident.
inline std::uint16_t Le16(std::string_view s, std::size_t at) { return Le16(s.data() + at); }
inline std::uint32_t Le32(std::string_view s, std::size_t at) { return Le32(s.data() + at); }
inline std::uint64_t Le64(std::string_view s, std::size_t at) { return Le64(s.data() + at); }
inline std::uint16_t Be16(std::string_view s, std::size_t at) { return Be16(s.data() + at); }
inline std::uint32_t Be32(std::string_view s, std::size_t at) { return Be32(s.data() + at); }
inline std::uint64_t Be64(std::string_view s, std::size_t at) { return Be64(s.data() + at); }
inline std::uint16_t Le16(const std::string& s, std::size_t at) { return Le16(s.data() + at); }
inline std::uint32_t Le32(const std::string& s, std::size_t at) { return Le32(s.data() + at); }
inline std::uint64_t Le64(const std::string& s, std::size_t at) { return Le64(s.data() + at); }
inline std::uint16_t Be16(const std::string& s, std::size_t at) { return Be16(s.data() + at); }
inline std::uint32_t Be32(const std::string& s, std::size_t at) { return Be32(s.data() + at); }
inline std::uint64_t Be64(const std::string& s, std::size_t at) { return Be64(s.data() + at); }

inline void PutLe16(std::string& s, std::size_t at, std::uint16_t v) { PutLe16(s.data() + at, v); }
inline void PutLe32(std::string& s, std::size_t at, std::uint32_t v) { PutLe32(s.data() + at, v); }
inline void PutLe64(std::string& s, std::size_t at, std::uint64_t v) { PutLe64(s.data() + at, v); }
inline void PutBe16(std::string& s, std::size_t at, std::uint16_t v) { PutBe16(s.data() + at, v); }
inline void PutBe32(std::string& s, std::size_t at, std::uint32_t v) { PutBe32(s.data() + at, v); }
inline void PutBe64(std::string& s, std::size_t at, std::uint64_t v) { PutBe64(s.data() + at, v); }

}  // namespace platform::bytes
