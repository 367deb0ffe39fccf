// Whole numbers as the file formats store them: little-endian (low byte first)
// in table headers, binary fields, dBASE III memo headers, NTX pages and most
// of a CDX node; big-endian (high byte first) in FoxPro memo headers and
// blocks, CDX interior pointers and the sortable forms of index keys.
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

// Each width is spelled out byte by byte: the compiler makes one load or
// store of it (with a byte swap where the order is not the host's).
namespace detail {
inline const std::uint8_t* In(const void* p) { return static_cast<const std::uint8_t*>(p); }
inline std::uint8_t* Out(void* p) { return static_cast<std::uint8_t*>(p); }
}  // namespace detail

inline std::uint16_t Le16(const void* p) {
  const std::uint8_t* b = detail::In(p);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}
inline std::uint32_t Le32(const void* p) {
  const std::uint8_t* b = detail::In(p);
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}
inline std::uint64_t Le64(const void* p) {
  const std::uint8_t* b = detail::In(p);
  return std::uint64_t{Le32(b)} | std::uint64_t{Le32(b + 4)} << 32;
}
inline std::uint16_t Be16(const void* p) {
  const std::uint8_t* b = detail::In(p);
  return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}
inline std::uint32_t Be32(const void* p) {
  const std::uint8_t* b = detail::In(p);
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | std::uint32_t{b[3]};
}
inline std::uint64_t Be64(const void* p) {
  const std::uint8_t* b = detail::In(p);
  return std::uint64_t{Be32(b)} << 32 | std::uint64_t{Be32(b + 4)};
}

inline void PutLe16(void* p, std::uint16_t v) {
  std::uint8_t* b = detail::Out(p);
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(void* p, std::uint32_t v) {
  std::uint8_t* b = detail::Out(p);
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
  b[2] = static_cast<std::uint8_t>(v >> 16);
  b[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void PutLe64(void* p, std::uint64_t v) {
  PutLe32(p, static_cast<std::uint32_t>(v));
  PutLe32(detail::Out(p) + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void PutBe16(void* p, std::uint16_t v) {
  std::uint8_t* b = detail::Out(p);
  b[0] = static_cast<std::uint8_t>(v >> 8);
  b[1] = static_cast<std::uint8_t>(v);
}
inline void PutBe32(void* p, std::uint32_t v) {
  std::uint8_t* b = detail::Out(p);
  b[0] = static_cast<std::uint8_t>(v >> 24);
  b[1] = static_cast<std::uint8_t>(v >> 16);
  b[2] = static_cast<std::uint8_t>(v >> 8);
  b[3] = static_cast<std::uint8_t>(v);
}
inline void PutBe64(void* p, std::uint64_t v) {
  PutBe32(p, static_cast<std::uint32_t>(v >> 32));
  PutBe32(detail::Out(p) + 4, static_cast<std::uint32_t>(v));
}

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
