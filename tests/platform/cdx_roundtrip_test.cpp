// CDX files we write: read back key by key against a sort of the data, and the
// bytes of a small file against the layout worked out by hand.
#include <gtest/gtest.h>

#include "dbesys/dbesys.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "platform/collation/collation.h"
#include "platform/index/cdx.h"
#include "platform/text/cp852.h"
#include "platform/value/value.h"
#include "support/testsupport.h"

namespace cdx = platform::index::cdx;
using platform::index::KeyList;
using platform::index::TagData;
using platform::index::TagInfo;
using namespace platform::literals;

namespace {

// The system's Polish collation 16, as the engine set-up builds it.
const platform::Weights& Collation16() {
  static const platform::Weights weights = [] {
    platform::Weights w{};
    const platform::List list = dbesys::PolishCollation();
    for (std::size_t code = 0; code < w.size(); ++code) w[code] = static_cast<std::uint8_t>(list[code].number());
    return w;
  }();
  return weights;
}

// One record's key in the in-memory form.
struct Entry {
  std::string key;
  std::uint32_t recno;
};

std::string NumberKey(double d) {
  std::string k(8, '\0');
  platform::index::EncodeNumberKey(d, reinterpret_cast<std::uint8_t*>(k.data()));
  return k;
}

std::string DateKey(int y, int m, int d) { return NumberKey(platform::Date::FromYmd(y, m, d).julian); }

// Navigation order: ascending by key (character keys by collation 16), equal
// keys by record number; descending tags the exact reverse.
KeyList Sorted(const TagInfo& info, std::vector<Entry> entries) {
  const auto& w = Collation16();
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    const auto* ka = reinterpret_cast<const std::uint8_t*>(a.key.data());
    const auto* kb = reinterpret_cast<const std::uint8_t*>(b.key.data());
    const int c = info.keyType == 'C' ? platform::CollateCompare(w, ka, kb, a.key.size())
                                      : std::memcmp(ka, kb, a.key.size());
    return c != 0 ? c < 0 : a.recno < b.recno;
  });
  if (info.descending) std::reverse(entries.begin(), entries.end());
  KeyList list;
  list.keyLen = info.keyLen;
  for (const Entry& e : entries) {
    EXPECT_EQ(e.key.size(), static_cast<std::size_t>(info.keyLen));
    list.push(reinterpret_cast<const std::uint8_t*>(e.key.data()), e.recno);
  }
  return list;
}

TagData Tag(std::string name, std::string keyExpr, char type, int keyLen, std::vector<Entry> entries) {
  TagData tag;
  tag.info.name = std::move(name);
  tag.info.keyExpr = std::move(keyExpr);
  tag.info.keyType = type;
  tag.info.keyLen = keyLen;
  tag.keys = Sorted(tag.info, std::move(entries));
  return tag;
}

TagData Resorted(TagData tag) {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < tag.keys.size(); ++i)
    entries.push_back({std::string(reinterpret_cast<const char*>(tag.keys.key(i)), tag.keys.keyLen), tag.keys.recnos[i]});
  tag.keys = Sorted(tag.info, std::move(entries));
  return tag;
}

std::string Text(const std::uint8_t* key, int len) { return std::string(reinterpret_cast<const char*>(key), len); }

void ExpectSameTags(const std::vector<TagData>& got, const std::vector<TagData>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t t = 0; t < want.size(); ++t) {
    const TagInfo& g = got[t].info;
    const TagInfo& w = want[t].info;
    SCOPED_TRACE("tag " + w.name);
    EXPECT_EQ(g.name, w.name);
    EXPECT_EQ(g.keyExpr, w.keyExpr);
    EXPECT_EQ(g.forExpr, w.forExpr);
    EXPECT_EQ(g.keyType, w.keyType);
    EXPECT_EQ(g.keyLen, w.keyLen);
    EXPECT_EQ(g.unique, w.unique);
    EXPECT_EQ(g.descending, w.descending);
    ASSERT_EQ(got[t].keys.size(), want[t].keys.size());
    EXPECT_EQ(got[t].keys.recnos, want[t].keys.recnos);
    for (std::size_t i = 0; i < want[t].keys.size(); ++i)
      ASSERT_EQ(Text(got[t].keys.key(i), g.keyLen), Text(want[t].keys.key(i), w.keyLen)) << "entry " << i;
  }
}

cdx::KeyTypeOf TypesOf(const std::vector<TagData>& tags) {
  return [&tags](const TagInfo& info) {
    for (const TagData& t : tags)
      if (t.info.name == info.name) return t.info.keyType;
    return '\0';
  };
}

void ExpectRoundTrip(const std::vector<TagData>& tags) {
  const std::string file = cdx::Serialize(tags);
  ASSERT_EQ(file.size() % cdx::kNodeSize, 0u);
  ExpectSameTags(cdx::Parse(file, TypesOf(tags)), tags);
}

// Keys of every type for n records: numbers with negatives, fractions and
// repeats; dates with empty ones; names with Polish letters, trailing blanks
// and blank names; compound "str(lpp,10,0)+kor_fisk" keys.
std::vector<TagData> RegisterTags(std::size_t n, std::uint32_t firstRecNo = 1) {
  std::mt19937 random(static_cast<unsigned>(n));
  const std::vector<std::string_view> words = {"Łódź"_cp, "Lz"_cp, "Ma"_cp, "Ąb"_cp, "Az"_cp, "ala"_cp, "Zebra"_cp,
                                               "Źle"_cp, "żółw"_cp, "Śląsk"_cp, ""_cp, "  lead"_cp, "ABC"_cp, "ęę"_cp};
  std::vector<Entry> numbers, dates, names, compound;
  for (std::size_t i = 0; i < n; ++i) {
    const auto recno = static_cast<std::uint32_t>(firstRecNo + i * 3);  // gaps where records were removed
    const double value = static_cast<double>(static_cast<int>(random() % 2000) - 500) / (i % 4 == 0 ? 4 : 1);
    numbers.push_back({NumberKey(value), recno});
    dates.push_back({i % 7 == 0 ? NumberKey(0) : DateKey(2020 + static_cast<int>(random() % 6), 1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28)), recno});
    std::string name(words[random() % words.size()]);
    if (random() % 3 == 0) name += " " + std::string(words[random() % words.size()]);
    name.resize(30, ' ');
    names.push_back({name, recno});
    char lpp[16];
    std::snprintf(lpp, sizeof lpp, "%10d", static_cast<int>(random() % (n / 2 + 1)));
    compound.push_back({std::string(lpp) + (random() % 2 ? "K" : " "), recno});
  }
  return {Tag("LPP", "lpp", 'N', 8, numbers), Tag("DAT", "data", 'D', 8, dates),
          Tag("NAZ", "nazwa", 'C', 30, names), Tag("FIS", "str(lpp,10,0)+kor_fisk", 'C', 11, compound)};
}

TEST(CdxRoundTrip, EveryKeyTypeFromOneRecordToSeveralLevelsOfNodes) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{300}, std::size_t{20000}}) {
    SCOPED_TRACE("records: " + std::to_string(n));
    ExpectRoundTrip(RegisterTags(n));
  }
}

TEST(CdxRoundTrip, HundredThousandKeysInOneTagNeedSeveralInteriorLevels) {
  std::vector<Entry> entries;
  for (std::uint32_t r = 1; r <= 100000; ++r) entries.push_back({NumberKey((r * 7919) % 100003), r});
  const std::vector<TagData> tags = {Tag("LPP", "lpp", 'N', 8, entries)};
  const std::string file = cdx::Serialize(tags);
  // Root, then interior nodes, down to a leaf: three levels at least above it.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  std::uint32_t node = platform::bytes::Le32(file, 0x600);
  int interiorLevels = 0;
  while (!(bytes[node] & 0x02)) {
    ++interiorLevels;
    const std::size_t child = node + 12 + 8 + 4;
    node = platform::bytes::Be32(file, child);
  }
  EXPECT_GE(interiorLevels, 2);
  ExpectSameTags(cdx::Parse(file, TypesOf(tags)), tags);
}

// Record numbers beyond 16 and 24 bits widen the leaf entries, long keys widen
// the duplicate and trail counts.
TEST(CdxRoundTrip, WideRecordNumbersAndLongKeys) {
  for (std::uint32_t first : {std::uint32_t{60000}, std::uint32_t{17000000}, std::uint32_t{0xFFFF0000}}) {
    SCOPED_TRACE("first record " + std::to_string(first));
    ExpectRoundTrip(RegisterTags(3000, first));
  }
  std::vector<Entry> longKeys, logical;
  for (std::uint32_t r = 1; r <= 400; ++r) {
    std::string k(240, ' ');
    const std::string lead = std::to_string(r % 37);
    k.replace(0, lead.size(), lead);
    if (r % 5 == 0) k[239] = 'x';
    longKeys.push_back({k, r * 200});
    logical.push_back({r % 3 ? "T" : "F", r * 200});
  }
  ExpectRoundTrip({Tag("LONG", "memo_key", 'C', 240, longKeys), Tag("FLAG", "zaplacono", 'L', 1, logical)});
}

TEST(CdxRoundTrip, ConditionsFlagsAndTagOrderSurvive) {
  std::vector<TagData> tags = RegisterTags(500);
  tags[0].info.forExpr = "Z==\"X\"";
  tags[1].info.descending = true;
  tags[2].info.descending = true;
  tags[2].info.forExpr = "!DELETED()";
  tags[3].info.unique = true;
  for (TagData& t : tags) t = Resorted(std::move(t));
  // The unique tag keeps the first record of each key.
  KeyList unique;
  unique.keyLen = tags[3].keys.keyLen;
  for (std::size_t i = 0; i < tags[3].keys.size(); ++i)
    if (i == 0 || std::memcmp(tags[3].keys.key(i), tags[3].keys.key(i - 1), unique.keyLen) != 0)
      unique.push(tags[3].keys.key(i), tags[3].keys.recnos[i]);
  tags[3].keys = unique;
  // Created in this order; the directory keeps the names sorted.
  tags[0].info.name = "ZNA";
  ExpectRoundTrip(tags);
  EXPECT_EQ(cdx::ParseTags(cdx::Serialize(tags))[0].name, "ZNA");
}

TEST(CdxRoundTrip, NamesAreWrittenUpperCase) {
  std::vector<TagData> tags = RegisterTags(3);
  tags[0].info.name = "lpp";
  EXPECT_EQ(cdx::ParseTags(cdx::Serialize(tags))[0].name, "LPP");
}

// Which key type a tag has decides the pad byte of its leaves, so the reader
// takes it from the caller; it checks it against the key length.
TEST(CdxRoundTrip, KeyTypesTheCallerGives) {
  std::vector<Entry> dtos;
  for (std::uint32_t r = 1; r <= 20; ++r) dtos.push_back({r % 4 ? "202401" + std::to_string(10 + r) : "        ", r});
  const std::vector<TagData> tags = {Tag("DTS", "dtos(data)", 'C', 8, dtos)};
  const std::string file = cdx::Serialize(tags);
  ExpectSameTags(cdx::Parse(file, TypesOf(tags)), tags);
  EXPECT_THROW(cdx::Parse(file, [](const TagInfo&) { return 'X'; }), std::invalid_argument);

  const std::string names = cdx::Serialize({RegisterTags(10)[2]});
  EXPECT_THROW(cdx::Parse(names, [](const TagInfo&) { return 'N'; }), cdx::FormatError);
  EXPECT_THROW(cdx::Parse(names, [](const TagInfo&) { return 'L'; }), cdx::FormatError);
}

TEST(CdxSerialize, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<TagData>&);
  };
  const Case cases[] = {
      {"empty name", [](std::vector<TagData>& t) { t[0].info.name = ""; }},
      {"name of 11 characters", [](std::vector<TagData>& t) { t[0].info.name = "ABCDEFGHIJK"; }},
      {"name with a blank", [](std::vector<TagData>& t) { t[0].info.name = "A B"; }},
      {"same name twice", [](std::vector<TagData>& t) { t[1].info.name = "lpp"; }},
      {"key length 0", [](std::vector<TagData>& t) { t[2].info.keyLen = 0; }},
      {"key length 241", [](std::vector<TagData>& t) { t[2].info.keyLen = 241; }},
      {"numeric key of 4 bytes", [](std::vector<TagData>& t) { t[0].info.keyLen = 4; }},
      {"unknown key type", [](std::vector<TagData>& t) { t[2].info.keyType = 'M'; }},
      {"key list of another length", [](std::vector<TagData>& t) { t[2].keys.keyLen = 20; }},
      {"empty key expression", [](std::vector<TagData>& t) { t[0].info.keyExpr = ""; }},
      {"expressions beyond their area", [](std::vector<TagData>& t) { t[0].info.forExpr = std::string(508, 'x'); }},
      {"record number 0", [](std::vector<TagData>& t) { t[1].keys.recnos[0] = 0; }},
  };
  for (const Case& c : cases) {
    std::vector<TagData> tags = RegisterTags(4);
    c.spoil(tags);
    EXPECT_THROW(cdx::Serialize(tags), std::invalid_argument) << c.what;
  }
  std::vector<TagData> fits = RegisterTags(4);
  fits[0].info.forExpr = std::string(512 - 5 - 1, 'x');  // "lpp", the FOR text, two zero bytes: 512
  EXPECT_NO_THROW(cdx::Serialize(fits));
}

// Two tags, one leaf each, worked out byte by byte:
//   "naz"  key NAZWA, C(4): "    " #3, "AB  " #1, "ABC " #2, "Łó  " #4
//   "LPD"  key LPP FOR Z=="X", N, descending: 2 #5, 1 #7, 1 #6 (navigation order)
TEST(CdxLayout, SmallFileMatchesTheLayoutWorkedOutByHand) {
  std::vector<TagData> tags(2);
  tags[0].info = {"naz", "NAZWA", "", 'C', 4, 0, 0, false, false};
  tags[0].keys.keyLen = 4;
  for (auto [k, r] : {std::pair<std::string, std::uint32_t>{"    ", 3}, {"AB  ", 1}, {"ABC ", 2}, {std::string("Łó  "_cp), 4}})
    tags[0].keys.push(reinterpret_cast<const std::uint8_t*>(k.data()), r);
  tags[1].info = {"LPD", "LPP", "Z==\"X\"", 'N', 8, 0, 0, false, true};
  tags[1].keys.keyLen = 8;
  for (auto [v, r] : {std::pair<double, std::uint32_t>{2, 5}, {1, 7}, {1, 6}})
    tags[1].keys.push(reinterpret_cast<const std::uint8_t*>(NumberKey(v).data()), r);

  std::string want(0x1200, '\0');
  auto put = [&](std::size_t at, std::initializer_list<int> bytes) {
    for (int b : bytes) want[at++] = static_cast<char>(b);
  };
  auto text = [&](std::size_t at, std::string_view s) { want.replace(at, s.size(), s); };
  // Tag header: root, free list 0, counter 0, key length, options, signature,
  // header and node lengths; order flag and expression positions and lengths.
  auto header = [&](std::size_t at, int root, int keyLen, int options, int descending, int forPos, int forLen,
                    int keyExprLen) {
    put(at, {root & 0xFF, root >> 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, keyLen, 0, options, 1, 0x00, 0x04, 0x00, 0x02});
    put(at + 502, {descending, 0, forPos, 0, forLen, 0, 0, 0, keyExprLen, 0});
  };
  // Leaf: attributes 3 (root and leaf), count, no siblings, free bytes, masks
  // and bit widths, then the entries.
  auto leaf = [&](std::size_t at, int count, int free, std::initializer_list<int> format) {
    put(at, {3, 0, count, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, free & 0xFF, free >> 8});
    put(at + 14, format);
  };

  // The directory: "LPD" -> 0xC00, "NAZ" -> 0x600; 16 bits of record number,
  // 4 of duplicates, 4 of trail.
  header(0x000, 0x400, 10, 0xE0, 0, 1, 1, 1);
  leaf(0x400, 2, 476, {0xFF, 0xFF, 0, 0, 0x0F, 0x0F, 16, 4, 4, 3});
  put(0x400 + 24, {0x00, 0x0C, 0x70, 0x00, 0x06, 0x70});  // trail 7 each
  text(0x400 + 509, "LPD");
  text(0x400 + 506, "NAZ");

  // "NAZ": 18 bits of record number, 3 of duplicates, 3 of trail.
  header(0x600, 0xA00, 4, 0x60, 0, 6, 1, 6);
  text(0x600 + 512, "NAZWA");
  leaf(0xA00, 4, 471, {0xFF, 0xFF, 0x03, 0, 0x07, 0x07, 18, 3, 3, 3});
  put(0xA00 + 24, {0x03, 0x00, 0x80,    // "    " #3: trail 4
                   0x01, 0x00, 0x40,    // "AB  " #1: trail 2
                   0x02, 0x00, 0x28,    // "ABC " #2: 2 duplicates, trail 1
                   0x04, 0x00, 0x40});  // "Łó  " #4: trail 2
  text(0xA00 + 510, "AB");
  text(0xA00 + 509, "C");
  text(0xA00 + 507, "Łó"_cp);

  // "LPD": stored ascending, 1 #6, 1 #7, 2 #5; numbers lose trailing zero bytes.
  header(0xC00, 0x1000, 8, 0x68, 1, 4, 7, 4);
  text(0xC00 + 512, std::string_view("LPP\0Z==\"X\"", 10));
  leaf(0x1000, 3, 476, {0xFF, 0xFF, 0, 0, 0x0F, 0x0F, 16, 4, 4, 3});
  put(0x1000 + 24, {0x06, 0x00, 0x60,    // 1 #6: trail 6
                    0x07, 0x00, 0x62,    // 1 #7: 2 duplicates, trail 6
                    0x05, 0x00, 0x70});  // 2 #5: trail 7
  put(0x1000 + 510, {0xBF, 0xF0});
  put(0x1000 + 509, {0xC0});

  const std::string got = cdx::Serialize(tags);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(static_cast<int>(static_cast<unsigned char>(got[i])), static_cast<int>(static_cast<unsigned char>(want[i])))
        << "byte 0x" << std::hex << i;

  // And it reads back in navigation order.
  tags[0].info.name = "NAZ";
  ExpectSameTags(cdx::Parse(got), tags);
}

}  // namespace
