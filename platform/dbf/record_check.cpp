/*
 * Picks out the memo fields once, then tests each record's pointers against the memo file's size.
 * Check only finds whether a record fails; Describe then repeats the same tests field by field to
 * word the first fault, so both conditions must stay in step.
 */
#include "platform/dbf/record_check.h"

#include "platform/dbf/memo_format.h"
#include "platform/error/messages.h"

namespace platform::dbf {

namespace {

std::string Shown(const char* p, int len) {
  std::string s(p, static_cast<std::size_t>(len));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return "\"" + s + "\"";
}

}  // namespace

RecordCheck::RecordCheck(const std::vector<FieldDef>& fields, MemoLimit memo) : memo_(std::move(memo)) {
  // Points into the caller's vector, which must outlive this object and keep its elements in
  // place.
  for (const auto& f : fields)
    if (IsMemoType(memo_.version, f.type)) memos_.push_back(&f);
}

bool RecordCheck::Check(const char* record, std::string& problem) const {
  bool sound = true;
  for (const FieldDef* f : memos_) {
    std::uint32_t block = 0;
    // Block 0 passes whatever the size. The product is 64 bits wide, as blockSize is: block 3 of
    // 512 starts at 1536, so a 1536-byte file fails.
    sound &= ReadMemoPointer(*f, record + f->offset, block) && (block == 0 || block * memo_.blockSize < memo_.size);
  }
  if (!sound) problem = Describe(record);
  return sound;
}

// What is wrong with a record that failed the check: the first memo field in
// the record that is wrong.
std::string RecordCheck::Describe(const char* record) const {
  for (const FieldDef* field : memos_) {
    const FieldDef& f = *field;
    const char* p = record + f.offset;
    std::uint32_t block = 0;
    if (!ReadMemoPointer(f, p, block))
      return platform::Describe(Msg::MemoPointerNotNumber, {f.name, Shown(p, f.len)});
    if (block != 0 && block * memo_.blockSize >= memo_.size)
      return memo_.exists ? platform::Describe(Msg::MemoPointerPastEnd,
                                     {f.name, std::to_string(block), memo_.name, std::to_string(memo_.size)})
                          : platform::Describe(Msg::MemoPointerNoMemoFile, {f.name, std::to_string(block), memo_.name});
  }
  return platform::Describe(Msg::RecordCannotBeRead);
}

}  // namespace platform::dbf
