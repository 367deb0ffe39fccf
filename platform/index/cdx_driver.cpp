// The CDX order driver: many orders (tags) in one file; the table's
// structural index is the file of its name, opened with it.
#include "platform/index/cdx.h"
#include "platform/index/order_driver.h"

namespace platform::index {
namespace {

// Adapts the CDX functions to the order driver interface. Reading, checking and whole-file writing
// pass straight to the functions of cdx.h; Stream alone has logic of its own, driving a FileWriter
// tag by tag. The class keeps no fields, so one shared constant instance is enough.
class CdxOrderDriver final : public OrderDriver {
 public:
  IndexFormat Format() const override { return IndexFormat::Cdx; }
  std::string_view Extension() const override { return ".cdx"; }
  OrderLimits Limits() const override { return {cdx::kMaxKeySize, cdx::kMaxNameSize, 0}; }
  bool HasStructuralIndex() const override { return true; }

  // The second argument goes unused: the file depends on the table's stem alone, since its tags
  // share one file.
  std::string OrderFile(std::string_view tableStem, std::string_view) const override {
    return StructuralFile(tableStem);
  }

  std::vector<TagData> ReadAll(PageSource& file, const KeyTypeOf& keyTypeOf) const override {
    return cdx::Parse(file, keyTypeOf);
  }
  std::vector<TagInfo> ReadOrders(PageSource& file, const KeyTypeOf& keyTypeOf) const override {
    return cdx::ParseTags(file, keyTypeOf);
  }
  TagData ReadOrder(PageSource& file, std::string_view name, const KeyTypeOf& keyTypeOf) const override {
    return cdx::ParseTag(file, name, keyTypeOf);
  }

  void CheckOrder(const TagInfo& info) const override { cdx::CheckTagInfo(info); }
  std::string Serialize(const std::vector<TagData>& tags, int threads) const override {
    return cdx::Serialize(tags, threads);
  }

  void Stream(const std::vector<TagInfo>& infos, const Build& build, FileSink& sink, int threads) const override {
    cdx::FileWriter writer([&](std::string_view bytes) { sink.Append(bytes); },
                           [&](std::uint32_t offset, std::string_view bytes) { sink.Overwrite(offset, bytes); },
                           threads);
    // Each tag is built only when its turn comes. Once the sink has failed, no further tag is
    // built, and Finish, which rewrites the file's start, is left out too.
    for (std::size_t i = 0; i < infos.size() && sink.Ok(); ++i) writer.Add(build(i));
    if (sink.Ok()) writer.Finish();
  }
};

}  // namespace

const OrderDriver& CdxDriver() {
  static const CdxOrderDriver driver;
  return driver;
}

}  // namespace platform::index
