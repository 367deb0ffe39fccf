// Page sources: the one over bytes in memory, and the reading of many pages
// at once with few calls of a source.
#include "platform/index/page_source.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace platform::index {

namespace {

// Pages this close together are read in one call with the bytes between
// them: one call less costs more than copying that much.
constexpr std::uint64_t kGap = 4096;
// The most one call reads.
constexpr std::uint64_t kMaxRead = 1 << 20;

void ReadOrFail(PageSource& source, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  if (n > 0 && !source.Read(offset, out, n)) throw PageReadFailed();
}

}  // namespace

bool BytesSource::Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
  std::memcpy(out, bytes_.data() + offset, n);
  return true;
}

PageSet::PageSet(std::size_t pageSize, std::size_t count)
    : pageSize_(pageSize), data_(std::make_unique_for_overwrite<std::uint8_t[]>(pageSize * count)) {}

PageSet ReadPages(PageSource& source, const std::vector<std::uint32_t>& offsets, std::size_t pageSize) {
  const std::size_t n = offsets.size();
  PageSet pages(pageSize, n);
  std::vector<std::size_t> byOffset(n);
  std::iota(byOffset.begin(), byOffset.end(), std::size_t{0});
  std::sort(byOffset.begin(), byOffset.end(), [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
  std::vector<std::uint8_t> between;
  for (std::size_t i = 0; i < n;) {
    // A run of pages read in one call: each starts within kGap of the end of
    // the one before it.
    const std::uint64_t start = offsets[byOffset[i]];
    std::uint64_t end = start + pageSize;
    bool inPlace = true;  // the run is also consecutive in the list: read straight into it
    std::size_t j = i + 1;
    for (; j < n; ++j) {
      const std::uint64_t at = offsets[byOffset[j]];
      if (at - end > kGap || at + pageSize - start > kMaxRead) break;
      inPlace = inPlace && at == end && byOffset[j] == byOffset[j - 1] + 1;
      end = at + pageSize;
    }
    if (inPlace) {
      ReadOrFail(source, start, pages.MutablePage(byOffset[i]), static_cast<std::size_t>(end - start));
    } else {
      between.resize(static_cast<std::size_t>(end - start));
      ReadOrFail(source, start, between.data(), between.size());
      for (std::size_t k = i; k < j; ++k)
        std::memcpy(pages.MutablePage(byOffset[k]), between.data() + (offsets[byOffset[k]] - start), pageSize);
    }
    i = j;
  }
  return pages;
}

std::unique_ptr<std::uint8_t[]> ReadAllPages(PageSource& source) {
  const std::uint64_t size = source.Size();
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
  ReadOrFail(source, 0, bytes.get(), static_cast<std::size_t>(size));
  return bytes;
}

}  // namespace platform::index
