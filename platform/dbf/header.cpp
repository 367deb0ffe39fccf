/*
 * Converts between the raw header bytes of a DBF table and the Header and FieldDef values used in
 * memory. On reading, ReadHeader takes the fixed numbers first, walks the field descriptors while
 * adding up offsets, and last compares the sums with the stored record length and the file's size.
 * For a new table the path runs the other way: LayOutFields settles lengths and offsets,
 * BuildHeader writes them out as bytes, and StampHeader can then refresh the date and count in
 * place. No state is kept between calls; bad input is reported through the problem text.
 */
#include "platform/dbf/header.h"

#include <cstring>

#include "platform/bytes/byte_order.h"
#include "platform/dbf/memo_format.h"
#include "platform/error/messages.h"

namespace platform::dbf {

namespace {

constexpr unsigned char kFieldTerminator = 0x0D;
constexpr int kBacklinkSize = 263;

using bytes::Le16;
using bytes::Le32;

void StampToday(std::string& header) {
  int y, m, d;
  Date::Today().ToYmd(y, m, d);
  // One byte holds the year as its distance from 1900, so 2024 is stored as 124.
  header[1] = static_cast<char>(y - 1900);
  header[2] = static_cast<char>(m);
  header[3] = static_cast<char>(d);
}

// Binary fields are blank as zero bytes, the others as spaces.
char BlankByte(const FieldDef& f) {
  switch (f.type) {
    case 'I': case 'B': case 'Y': case 'T': case '0':
      return '\0';
    // A 4-byte memo pointer is a binary number, where zero means no memo; a 10-byte one is decimal
    // text, where blanks mean the same.
    case 'M': case 'G': case 'P':
      return f.len == 4 ? '\0' : ' ';
    default:
      return ' ';
  }
}

std::string Num(long long n) { return std::to_string(n); }

}  // namespace

bool IsVisualFoxPro(std::uint8_t version) { return version == 0x30 || version == 0x31 || version == 0x32; }

Date Header::LastUpdate() const {
  // The bytes go through an unsigned type because char may be signed: 2030 is stored as 130, which
  // could otherwise read as -126 and give 1774.
  const auto y = static_cast<std::uint8_t>(bytes[1]), m = static_cast<std::uint8_t>(bytes[2]),
             d = static_cast<std::uint8_t>(bytes[3]);
  if (m == 0 || d == 0) return Date{};
  return Date::FromYmd(1900 + y, m, d);
}

int Header::CodePageNumber() const {
  switch (codePage) {
    case 0x00: case 0x64: return 852;
    case 0x01: return 437;
    case 0x02: return 850;
    case 0x03: return 1252;
    case 0x65: return 866;
    case 0x66: return 865;
    case 0x67: return 861;
    case 0x6A: return 737;
    case 0x6B: return 857;
    case 0x96: return 10007;
    case 0x97: return 10029;
    case 0xC8: return 1250;
    case 0xC9: return 1251;
    case 0xCA: return 1254;
    case 0xCB: return 1253;
    default: return 0;
  }
}

std::size_t StoredHeaderLength(const std::string& fixedPart) { return Le16(fixedPart, 8); }

// h must hold at least the 32 fixed bytes, since they are read before any length is checked. The
// result is built in r and moved to out at the very end, so out keeps its old contents when false
// is returned.
bool ReadHeader(std::string h, std::int64_t fileSize, Header& out, std::string& problem) {
  Header r;
  r.version = static_cast<std::uint8_t>(h[0]);
  r.records = Le32(h, 4);
  r.length = static_cast<int>(Le16(h, 8));
  r.recordLength = static_cast<int>(Le16(h, 10));
  r.codePage = static_cast<std::uint8_t>(h[29]);

  // The fixed part and the terminator alone take 33 bytes.
  if (r.length < 33) {
    problem = Describe(Msg::HeaderLengthTooSmall, {Num(r.length)});
    return false;
  }
  if (r.length > fileSize) {
    problem = Describe(Msg::HeaderLengthPastEnd, {Num(r.length), Num(fileSize)});
    return false;
  }

  const bool vfp = IsVisualFoxPro(r.version);
  std::size_t pos = 32;
  int offset = 1;
  while (true) {
    if (pos >= h.size()) {
      problem = Describe(Msg::FieldListUnterminated);
      return false;
    }
    if (static_cast<unsigned char>(h[pos]) == kFieldTerminator) break;
    // A descriptor must be there in full before its bytes are read.
    if (pos + 32 > h.size()) {
      problem = Describe(Msg::FieldListUnterminated);
      return false;
    }
    FieldDef f;
    // The name ends at the first zero byte; without one, all 11 bytes are taken.
    std::size_t n = 0;
    while (n < 11 && h[pos + n] != '\0') ++n;
    f.name = h.substr(pos, n);
    f.type = h[pos + 11];
    f.len = static_cast<unsigned char>(h[pos + 16]);
    f.dec = static_cast<unsigned char>(h[pos + 17]);
    // A length byte of 44 with a decimals byte of 1 makes 300 characters. The Visual FoxPro forms
    // keep the two bytes apart.
    if (f.type == 'C' && !vfp) {
      // Long character fields keep the high byte of their length in the decimals.
      f.len += f.dec * 256;
      f.dec = 0;
    }
    f.flags = static_cast<std::uint8_t>(h[pos + 18]);
    f.offset = offset;
    if (f.len == 0) {
      problem = Describe(Msg::FieldLengthZero, {f.name});
      return false;
    }
    offset += f.len;
    r.fields.push_back(std::move(f));
    pos += 32;
  }
  if (r.fields.empty()) {
    problem = Describe(Msg::TableWithoutFields);
    return false;
  }
  if (vfp && pos + 1 + kBacklinkSize > h.size()) {
    problem = Describe(Msg::HeaderWithoutBacklink);
    return false;
  }
  if (offset != r.recordLength) {
    problem = Describe(Msg::RecordLengthMismatch, {Num(r.recordLength), Num(offset)});
    return false;
  }
  // After the records an end-of-file mark, or nothing, or less than a record
  // of anything. One complete record more than the header counts is an
  // append whose count did not reach the header: it is read as a record.
  const std::int64_t data = fileSize - r.length;
  // The divisor cannot be zero: it equals the summed offset, which starts at 1 for the deletion
  // flag and has grown by at least one field.
  const std::int64_t whole = data / r.recordLength;
  const std::int64_t rest = data % r.recordLength;
  // A single byte left over may be just the end-of-file mark, so only a longer rest is reported as
  // a record cut short.
  if (whole < r.records) {
    problem = rest > 1 ? Describe(Msg::FileEndsInsideRecord, {Num(whole + 1), Num(r.records)})
                       : Describe(Msg::FileHoldsFewerRecords, {Num(r.records), Num(whole)});
    return false;
  }
  // With a header of 97 bytes, records of 10 and a count of 5, a file of 158 bytes has 61 bytes of
  // data: six whole records and one byte over, so the count becomes 6. At 160 bytes the rest is 3
  // and the file is refused.
  if (whole == static_cast<std::int64_t>(r.records) + 1 && rest <= 1) {
    ++r.records;
  } else if (whole > r.records) {
    problem = Describe(Msg::FileHoldsMoreRecords, {Num(whole), Num(r.records)});
    return false;
  }

  r.bytes = std::move(h);
  out = std::move(r);
  return true;
}

// problem is set here but not cleared, so it must come in empty if the caller is to tell success
// by it. The fields are returned either way.
std::vector<FieldDef> LayOutFields(const std::vector<FieldDef>& wanted, std::uint8_t version, int& recordLength,
                                   std::string& problem) {
  const bool vfp = IsVisualFoxPro(version);
  std::vector<FieldDef> fields;
  int offset = 1;
  for (const auto& in : wanted) {
    FieldDef f = in;
    f.name = Upper(f.name);
    f.type = static_cast<char>(Upper(std::string(1, f.type))[0]);
    switch (f.type) {
      case 'D': case 'B': case 'Y': case 'T': f.len = 8; f.dec = f.type == 'Y' ? 4 : (f.type == 'B' ? f.dec : 0); break;
      case 'L': f.len = 1; f.dec = 0; break;
      case 'I': f.len = 4; f.dec = 0; break;
      case 'M': f.len = vfp ? 4 : 10; f.dec = 0; break;
      case 'C':
        if (f.len < 1 || f.len > (vfp ? 254 : 65535)) problem = Describe(Msg::FieldBadLength, {f.name, Num(f.len)});
        f.dec = 0;
        break;
      case 'N': case 'F':
        // Decimals need room for the point and one digit before it: a width of 5 takes at most 3
        // decimals.
        if (f.len < 1 || f.len > 20 || f.dec < 0 || (f.dec > 0 && f.dec > f.len - 2))
          problem = Describe(Msg::FieldBadSize, {f.name, Num(f.len), Num(f.dec)});
        break;
      default:
        problem = Describe(Msg::FieldTypeCannotCreate, {f.name, std::string(1, f.type)});
    }
    if (f.name.empty() || f.name.size() > 10) problem = Describe(Msg::FieldNameLength, {f.name});
    for (const auto& g : fields)
      if (g.name == f.name) problem = Describe(Msg::FieldGivenTwice, {f.name});
    f.offset = offset;
    offset += f.len;
    fields.push_back(std::move(f));
  }
  if (fields.empty()) problem = Describe(Msg::TableNeedsField);
  // The header stores the record length in two bytes.
  if (offset > 65535) problem = Describe(Msg::RecordTooLong);
  recordLength = offset;
  return fields;
}

std::string BuildHeader(const std::vector<FieldDef>& fields, int recordLength, std::uint8_t version,
                        std::uint8_t codePage) {
  const bool vfp = IsVisualFoxPro(version);
  const bool memo = HasMemoFields(version, fields);
  // Three fields give 32 + 96 + 2 = 130 bytes, or 32 + 96 + 264 = 392 with the terminator and
  // backlink of Visual FoxPro.
  const std::size_t length = 32 + 32 * fields.size() + (vfp ? 1 + kBacklinkSize : 2);
  std::string h(length, '\0');
  h[0] = static_cast<char>(version);
  StampToday(h);
  bytes::PutLe16(h, 8, static_cast<std::uint16_t>(length));
  bytes::PutLe16(h, 10, static_cast<std::uint16_t>(recordLength));
  if (vfp && memo) h[28] = 0x02;
  h[29] = static_cast<char>(codePage);
  std::size_t pos = 32;
  for (const auto& f : fields) {
    // The buffer is already zero, so a name within the 10 characters LayOutFields allows keeps a
    // zero byte after it, which is where ReadHeader stops.
    std::memcpy(h.data() + pos, f.name.data(), f.name.size());
    h[pos + 11] = f.type;
    if (vfp) bytes::PutLe32(h, pos + 12, static_cast<std::uint32_t>(f.offset));
    h[pos + 16] = static_cast<char>(f.len & 0xFF);
    // A text of 300 characters is split into 44 here and 1 in the decimals byte, which ReadHeader
    // joins again.
    h[pos + 17] = static_cast<char>(f.type == 'C' ? (f.len >> 8) : f.dec);
    h[pos + 18] = static_cast<char>(f.flags);
    pos += 32;
  }
  h[pos] = static_cast<char>(kFieldTerminator);
  return h;
}

void StampHeader(std::string& bytes, std::uint32_t records) {
  StampToday(bytes);
  platform::bytes::PutLe32(bytes, 4, records);
}

// Filling with spaces first also blanks byte 0, the deletion flag, which no field covers. The
// offsets and recordLength must come from the same layout, or the fill would run outside the
// record.
std::string BlankRecord(const std::vector<FieldDef>& fields, int recordLength) {
  std::string rec(static_cast<std::size_t>(recordLength), ' ');
  for (const auto& f : fields) std::memset(rec.data() + f.offset, BlankByte(f), static_cast<std::size_t>(f.len));
  return rec;
}

}  // namespace platform::dbf
