// Many pages read at once: each page lands where it was asked for, pages near
// each other in the file come in one read, and a read the source cannot do
// is a failure of the source, not a page of wrong bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/index/page_source.h"

namespace {

using platform::index::BytesSource;
using platform::index::PageReadFailed;
using platform::index::PageSource;
using platform::index::ReadAllPages;
using platform::index::ReadPages;

constexpr std::size_t kPage = 512;

// A file of `pages` pages whose every byte tells its page and its place.
std::string Numbered(std::size_t pages) {
  std::string bytes(pages * kPage, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i / kPage * 7 + i % 251);
  for (std::size_t p = 0; p < pages; ++p) {
    bytes[p * kPage] = static_cast<char>(p & 0xFF);
    bytes[p * kPage + 1] = static_cast<char>(p >> 8);
  }
  return bytes;
}

// Counts the reads, and fails those that touch the byte at failAt.
class CountedSource final : public PageSource {
 public:
  explicit CountedSource(std::string_view bytes, std::uint64_t failAt = ~std::uint64_t{0})
      : inner_(bytes), failAt_(failAt) {}
  std::uint64_t Size() const override { return inner_.Size(); }
  bool Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
    ++reads;
    if (failAt_ >= offset && failAt_ < offset + n) return false;
    return inner_.Read(offset, out, n);
  }
  int reads = 0;

 private:
  BytesSource inner_;
  std::uint64_t failAt_;
};

std::vector<std::uint32_t> Pages(std::initializer_list<std::uint32_t> numbers) {
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t n : numbers) offsets.push_back(n * kPage);
  return offsets;
}

TEST(ReadPages, EachPageWhereItWasAskedWithFewReads) {
  const std::string file = Numbered(2200);
  std::vector<std::uint32_t> manyInOrder;  // a megabyte and a page, in order
  for (std::uint32_t p = 0; p < 2049; ++p) manyInOrder.push_back(p * kPage);
  struct Case {
    const char* what;
    std::vector<std::uint32_t> offsets;
    int reads;
  } cases[] = {
      {"nothing asked", {}, 0},
      {"one page", Pages({5}), 1},
      {"consecutive, in order", Pages({3, 4, 5, 6}), 1},
      {"consecutive, reversed", Pages({6, 5, 4, 3}), 1},
      {"scattered and shuffled, close together", Pages({12, 3, 9, 4, 20}), 1},
      {"a gap of eight pages is read through", Pages({0, 9}), 1},
      {"a gap of nine pages is not", Pages({0, 10}), 2},
      {"far apart, shuffled", Pages({2000, 7, 1000, 8}), 3},
      {"the last page", Pages({2199, 2198}), 1},
      {"at most a megabyte a read", manyInOrder, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CountedSource source(file);
    const auto pages = ReadPages(source, c.offsets, kPage);
    EXPECT_EQ(source.reads, c.reads);
    for (std::size_t i = 0; i < c.offsets.size(); ++i)
      ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(pages.Page(i)), kPage),
                std::string_view(file).substr(c.offsets[i], kPage))
          << "page " << i;
  }
}

TEST(ReadPages, AReadTheSourceCannotDoThrows) {
  const std::string file = Numbered(40);
  struct Case {
    const char* what;
    std::vector<std::uint32_t> offsets;
    std::uint64_t failAt;
  } cases[] = {
      {"a page asked for", Pages({1, 2, 30}), 30 * kPage + 100},
      {"between pages read together", Pages({1, 5}), 3 * kPage},
      {"in a page read straight into place", Pages({1, 2, 3}), 2 * kPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CountedSource source(file, c.failAt);
    EXPECT_THROW(ReadPages(source, c.offsets, kPage), PageReadFailed);
  }
  CountedSource source(file, 17);
  EXPECT_THROW(ReadAllPages(source), PageReadFailed);
}

TEST(BytesSource, ReadsWithinItsBytesOnly) {
  const std::string bytes = "0123456789";
  BytesSource source(bytes);
  std::uint8_t out[4] = {};
  ASSERT_TRUE(source.Read(6, out, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "6789");
  EXPECT_FALSE(source.Read(7, out, 4));
  EXPECT_FALSE(source.Read(11, out, 0));
}

}  // namespace
