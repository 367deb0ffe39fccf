// Where an order driver reads an index file from: a few bytes at an offset,
// asked as they are needed, so that learning a file's orders or reading one
// order's keys reads only the pages they lie in.
//
// A source over a file reads through the file's handle; a source over bytes
// in memory serves the tests and the fuzzers, which hold whole files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace platform::index {

class PageSource {
 public:
  virtual ~PageSource() = default;
  // The file's length in bytes, fixed while it is read.
  virtual std::uint64_t Size() const = 0;
  // Copies n bytes from offset (offset + n within Size) to out; false when
  // the bytes could not be read.
  virtual bool Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) = 0;
};

// A read the source could not do: the file could not be read, whatever its
// bytes are. Not a damaged file; drivers let it pass as it is.
struct PageReadFailed : std::runtime_error {
  PageReadFailed() : std::runtime_error("index file read failed") {}
};

// Bytes held in memory, read by copying.
class BytesSource final : public PageSource {
 public:
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) override;

 private:
  std::string_view bytes_;
};

// Pages of one size read together into one buffer, in the order they were
// asked for: page i of the list at Page(i).
class PageSet {
 public:
  PageSet() = default;
  PageSet(std::size_t pageSize, std::size_t count);
  const std::uint8_t* Page(std::size_t i) const { return data_.get() + i * pageSize_; }
  std::uint8_t* MutablePage(std::size_t i) { return data_.get() + i * pageSize_; }

 private:
  std::size_t pageSize_ = 0;
  std::unique_ptr<std::uint8_t[]> data_;
};

// Reads the pages at these offsets, each of pageSize bytes within the
// source's size (the caller has checked that; a page may be asked once).
// Pages near each other in the file are read in one call, in file order,
// whatever order they are asked in. Throws PageReadFailed.
PageSet ReadPages(PageSource& source, const std::vector<std::uint32_t>& offsets, std::size_t pageSize);

// The whole source in one buffer. Throws PageReadFailed.
std::unique_ptr<std::uint8_t[]> ReadAllPages(PageSource& source);

}  // namespace platform::index
