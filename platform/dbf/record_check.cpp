#include "platform/dbf/record_check.h"

#include <algorithm>
#include <cstring>

#include "platform/dbf/memo_format.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define WIRDAN_RECORD_CHECK_SSE2 1
#endif

namespace platform::dbf {

namespace {

// The usual stored number, told from four bit masks of its bytes (bit i for
// byte i): blanks, then a sign or nothing, then digits with at most one
// point, to the end of the field. Anything else is left to IsStoredNumber.
bool UsualNumber(std::uint32_t all, std::uint32_t blank, std::uint32_t digit, std::uint32_t sign,
                 std::uint32_t point) {
  const std::uint32_t rest = all & ~blank;
  const std::uint32_t first = rest & (~rest + 1);
  return (blank & (blank + 1)) == 0 &&             // the blanks lead
         (rest & ~(digit | sign | point)) == 0 &&  // the rest belongs to the number
         (sign & ~first) == 0 &&                   // a sign comes first
         (point & (point - 1)) == 0 &&             // one point at most
         (digit != 0 || rest == 0);
}

#ifdef WIRDAN_RECORD_CHECK_SSE2
// The masks of 16 bytes.
void Masks16(const char* p, std::uint32_t& blank, std::uint32_t& digit, std::uint32_t& sign, std::uint32_t& point) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i fromZero = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  blank = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
  digit = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero)));
  sign = static_cast<std::uint32_t>(_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')), _mm_cmpeq_epi8(v, _mm_set1_epi8('+')))));
  point = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
}
#endif

// p may be read kPadding bytes past the field.
bool NumberReads(const char* p, int len) {
#ifdef WIRDAN_RECORD_CHECK_SSE2
  if (len > 0 && len <= 32) {
    std::uint32_t blank, digit, sign, point;
    Masks16(p, blank, digit, sign, point);
    if (len > 16) {
      std::uint32_t b, d, s, t;
      Masks16(p + 16, b, d, s, t);
      blank |= b << 16;
      digit |= d << 16;
      sign |= s << 16;
      point |= t << 16;
    }
    const std::uint32_t all = len == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << len) - 1;
    if (UsualNumber(all, blank & all, digit & all, sign & all, point & all)) return true;
  }
#endif
  return IsStoredNumber(p, len);
}

std::string Shown(const char* p, int len) {
  std::string s(p, static_cast<std::size_t>(len));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return "\"" + s + "\"";
}

}  // namespace

RecordCheck::RecordCheck(const std::vector<FieldDef>& fields, MemoLimit memo) : memo_(std::move(memo)) {
  for (const auto& f : fields) {
    if (f.type == 'N' || f.type == 'F') numbers_.push_back(&f);
    else if (f.type == 'D') dates_.push_back(&f);
    else if (IsMemoType(memo_.version, f.type)) memos_.push_back(&f);
  }
}

bool RecordCheck::Check(const char* record, std::string& problem) const {
  bool sound = record[0] == ' ' || record[0] == '*';
  for (const FieldDef* f : numbers_) sound &= NumberReads(record + f->offset, f->len);
  for (const FieldDef* f : dates_) sound &= IsStoredDate(record + f->offset, f->len);
  for (const FieldDef* f : memos_) {
    std::uint32_t block = 0;
    sound &= ReadMemoPointer(*f, record + f->offset, block) && (block == 0 || block * memo_.blockSize < memo_.size);
  }
  if (!sound) problem = Describe(record);
  return sound;
}

// What is wrong with a record that failed the check: the first field in the
// record that is wrong.
std::string RecordCheck::Describe(const char* record) const {
  if (record[0] != ' ' && record[0] != '*') return "deletion flag " + Shown(record, 1) + " is neither blank nor *";
  std::vector<const FieldDef*> checked = numbers_;
  checked.insert(checked.end(), dates_.begin(), dates_.end());
  checked.insert(checked.end(), memos_.begin(), memos_.end());
  std::sort(checked.begin(), checked.end(), [](const FieldDef* a, const FieldDef* b) { return a->offset < b->offset; });
  for (const FieldDef* field : checked) {
    const FieldDef& f = *field;
    const char* p = record + f.offset;
    switch (IsMemoType(memo_.version, f.type) ? 'M' : f.type) {
      case 'D':
        if (!IsStoredDate(p, f.len)) return "field " + f.name + " holds " + Shown(p, f.len) + ", which is not a date";
        break;
      case 'M': {
        std::uint32_t block = 0;
        if (!ReadMemoPointer(f, p, block))
          return "memo field " + f.name + " holds " + Shown(p, f.len) + " where a block number belongs";
        if (block != 0 && block * memo_.blockSize >= memo_.size)
          return "field " + f.name + " points to block " + std::to_string(block) +
                 (memo_.exists ? ", past the end of the memo file " + memo_.name + " (" + std::to_string(memo_.size) +
                                     " bytes)"
                               : ", but the memo file " + memo_.name + " does not exist");
        break;
      }
      default:
        if (!IsStoredNumber(p, f.len)) return "field " + f.name + " holds " + Shown(p, f.len) + " where a number belongs";
    }
  }
  return "the record cannot be read";
}

}  // namespace platform::dbf
