// The byte-order reads and writes that every file format of the platform uses.
#include <gtest/gtest.h>

#include <string>

#include "platform/bytes/byte_order.h"

namespace bytes = platform::bytes;

namespace {

// One set of bytes read every way: which byte is the low one, and that no
// byte with its top bit set is taken as negative.
TEST(ByteOrder, ReadsEachWidthLowByteFirstOrLast) {
  const std::string s = "\x01\x82\x03\xF4\x05\x86\x07\xF8";
  EXPECT_EQ(bytes::Le16(s, 0), 0x8201u);
  EXPECT_EQ(bytes::Be16(s, 0), 0x0182u);
  EXPECT_EQ(bytes::Le32(s, 0), 0xF4038201u);
  EXPECT_EQ(bytes::Be32(s, 0), 0x018203F4u);
  EXPECT_EQ(bytes::Le64(s, 0), 0xF8078605F4038201u);
  EXPECT_EQ(bytes::Be64(s, 0), 0x018203F4058607F8u);
  // At an odd offset, and through a byte pointer.
  EXPECT_EQ(bytes::Le32(s, 3), 0x078605F4u);
  EXPECT_EQ(bytes::Be32(reinterpret_cast<const unsigned char*>(s.data()) + 3), 0xF4058607u);
}

TEST(ByteOrder, WritesOnlyItsOwnBytesAndReadsThemBack) {
  struct Case {
    const char* name;
    void (*put)(std::string&);
    const char* want;
  };
  const Case cases[] = {
      {"Le16", [](std::string& s) { bytes::PutLe16(s, 1, 0xA1B2); }, "-\xB2\xA1------"},
      {"Be16", [](std::string& s) { bytes::PutBe16(s, 1, 0xA1B2); }, "-\xA1\xB2------"},
      {"Le32", [](std::string& s) { bytes::PutLe32(s, 1, 0xA1B2C3D4); }, "-\xD4\xC3\xB2\xA1----"},
      {"Be32", [](std::string& s) { bytes::PutBe32(s.data() + 1, 0xA1B2C3D4); }, "-\xA1\xB2\xC3\xD4----"},
      {"Le64", [](std::string& s) { bytes::PutLe64(s, 1, 0x0102030405060708); }, "-\x08\x07\x06\x05\x04\x03\x02\x01"},
      {"Be64", [](std::string& s) { bytes::PutBe64(s, 1, 0x0102030405060708); }, "-\x01\x02\x03\x04\x05\x06\x07\x08"},
  };
  for (const Case& c : cases) {
    std::string s(9, '-');
    c.put(s);
    EXPECT_EQ(s, c.want) << c.name;
  }
  std::string s(8, '\0');
  bytes::PutLe32(s, 2, 0x89ABCDEF);
  EXPECT_EQ(bytes::Le32(s, 2), 0x89ABCDEFu);
  bytes::PutBe64(s, 0, 0xFEDCBA9876543210);
  EXPECT_EQ(bytes::Be64(s, 0), 0xFEDCBA9876543210u);
}

}  // namespace
