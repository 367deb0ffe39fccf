// The NTX order driver: one order a file, named after the order, beside the
// table; no structural index.
#include <stdexcept>

#include "platform/error/messages.h"
#include "platform/fs/system_path.h"
#include "platform/index/ntx.h"
#include "platform/index/order_driver.h"

namespace platform::index {
namespace {

[[noreturn]] void Unwritable(const std::string& what) { throw std::invalid_argument(Describe(Msg::NtxIndex, {what})); }

class NtxOrderDriver final : public OrderDriver {
 public:
  IndexFormat Format() const override { return IndexFormat::Ntx; }
  std::string_view Extension() const override { return ".ntx"; }
  OrderLimits Limits() const override { return {ntx::kMaxKeySize, ntx::kMaxNameSize, 1}; }
  bool HasStructuralIndex() const override { return false; }

  std::string OrderFile(std::string_view tableStem, std::string_view orderName) const override {
    return path::Join(path::FolderOf(tableStem), std::string(orderName) + std::string(Extension()));
  }

  // The file is the one order's pages: it is read whole.
  std::vector<TagData> ReadAll(PageSource& file, const KeyTypeOf& keyTypeOf) const override {
    const auto whole = ReadAllPages(file);
    const std::string_view fileBytes(reinterpret_cast<const char*>(whole.get()), static_cast<std::size_t>(file.Size()));
    TagInfo info = ntx::ReadHeader(fileBytes);
    std::vector<TagData> tags;
    tags.push_back(ntx::Parse(fileBytes, keyTypeOf ? keyTypeOf(info) : 0));
    return tags;
  }

  // The stored key size and decimals say what the order's keys are only
  // together with their type: the description is the one the keys give.
  std::vector<TagInfo> ReadOrders(PageSource& file, const KeyTypeOf& keyTypeOf) const override {
    return {std::move(ReadAll(file, keyTypeOf).front().info)};
  }

  TagData ReadOrder(PageSource& file, std::string_view name, const KeyTypeOf& keyTypeOf) const override {
    TagData tag = std::move(ReadAll(file, keyTypeOf).front());
    if (tag.info.name != name) throw ntx::FormatError(Describe(Msg::NtxIndex, {Describe(Msg::NtxOtherOrder, {tag.info.name, name})}));
    return tag;
  }

  // The checks Serialize makes of the header's fields, in its words.
  void CheckOrder(const TagInfo& info) const override {
    int stored = 0;
    switch (info.keyType) {
      case 'C': stored = info.keyLen; break;
      case 'N': stored = info.textLen; break;
      case 'D': stored = 8; break;
      case 'L': stored = 1; break;
      default: Unwritable(Describe(Msg::NtxUnknownKeyType, {std::string(1, info.keyType)}));
    }
    if (stored < 1 || stored > ntx::kMaxKeySize)
      Unwritable(Describe(Msg::NtxKeySizeRange, {std::to_string(stored), std::to_string(ntx::kMaxKeySize)}));
    const auto limit = static_cast<std::size_t>(ntx::kMaxExpressionSize);
    if (info.keyExpr.size() > limit) Unwritable(Describe(Msg::NtxKeyExpressionLong, {std::to_string(limit)}));
    if (info.forExpr.size() > limit) Unwritable(Describe(Msg::NtxForExpressionLong, {std::to_string(limit)}));
  }

  std::string Serialize(const std::vector<TagData>& tags, int threads) const override {
    return tags.empty() ? std::string() : ntx::Serialize(tags.front(), threads);
  }

  void Stream(const std::vector<TagInfo>& infos, const Build& build, FileSink& sink, int threads) const override {
    if (infos.size() > 1) Unwritable(Describe(Msg::NtxOneOrder, {std::to_string(infos.size())}));
    if (!infos.empty() && sink.Ok()) sink.Append(ntx::Serialize(build(0), threads));
  }
};

}  // namespace

const OrderDriver& NtxDriver() {
  static const NtxOrderDriver driver;
  return driver;
}

}  // namespace platform::index
