// The table engine on files it writes itself: header layout, values, what a
// change does and does not touch, refusal of damaged headers.
#include <gtest/gtest.h>

#include <functional>

#include "helpers/dbf_capture.h"
#include "platform/bytes/byte_order.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "support/testsupport.h"

namespace {

using platform::bytes::Le16;
using platform::bytes::Le32;

using platform::Date;
using platform::Value;
using platform::dbf::FieldDef;
using platform::dbf::Table;


// Fields start at offsets 1, 11, 12, 13 and 25, since the deletion flag takes byte 0 of a record.
// With the widths 10, 1, 1, 12 and 8 a record is 33 bytes long. Tests below that index raw bytes
// depend on this layout.
std::vector<FieldDef> Register() {
  return {{"lpp", 'N', 10, 0}, {"kor_fisk", 'C', 1, 0}, {"z", 'C', 1, 0}, {"kwota", 'N', 12, 2}, {"data", 'D', 8, 0}};
}

// Resets the platform before each test and gives it a temporary directory of its own, so neither
// errors nor files carry over from one test to the next.
class DbfTable : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::ResetPlatform(); }
  std::string Path(const char* name) const { return (dir.path() / name).string(); }

  // A small register of n records: lpp = i, kor_fisk 'K' on even records,
  // kwota i * 1.25, data 2024-01-i; record 2 flagged for deletion.
  std::string MakeRegister(const char* name, int n) {
    auto t = Table::Create(Path(name), Register());
    // A helper that returns a value cannot use the ASSERT macros, which return void, so the checks
    // here are EXPECT.
    EXPECT_NE(t, nullptr);
    for (int i = 1; i <= n; ++i) {
      // Append returns the number of the new record, counted from 1, and makes it the current one
      // for the calls that follow.
      EXPECT_EQ(t->Append(), static_cast<std::uint32_t>(i));
      EXPECT_TRUE(t->Put(0, i));
      EXPECT_TRUE(t->Put(1, std::string(i % 2 ? " " : "K")));
      EXPECT_TRUE(t->Put(3, i * 1.25));
      // The day wraps after 28 to stay a valid January date: record 28 gets the 28th and record 29
      // the 1st again.
      EXPECT_TRUE(t->Put(4, Date::FromYmd(2024, 1, 1 + (i - 1) % 28)));
      if (i == 2) t->SetDeleted(true);
    }
    // Callers read the raw bytes or open the table again, so the file has to be complete before
    // the path is returned.
    t->Close();
    return Path(name);
  }

  testsupport::TempDir dir;
};

// One table to create and what its file must show. The version asked for and the version byte
// stored can differ: 0x03 with a memo field is stored as 0x83.
struct CreateCase {
  std::uint8_t version;
  bool memo;
  std::uint8_t storedVersion;
  int headerExtra;  // bytes after the field descriptors
  int memoLength;
};

TEST_F(DbfTable, CreatedHeaderHasTheLayoutOtherEnginesWrite) {
  const CreateCase cases[] = {
      {0x03, false, 0x03, 2, 0},
      {0x03, true, 0x83, 2, 10},
      {0xF5, true, 0xF5, 2, 10},
      {0x30, true, 0x30, 1 + 263, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + (c.memo ? " with memo" : ""));
    // Length 0 leaves the width to the engine for types that have a fixed one: 8 for D, 1 for L, 4
    // for I, and 8 each for B, Y and T. The sum for recordLength below counts on these widths.
    std::vector<FieldDef> fields = {{"Nazwa", 'C', 20, 0}, {"kwota", 'N', 10, 2}, {"dzien", 'D', 0, 0},
                                    {"ok", 'L', 0, 0},     {"ile", 'I', 0, 0},    {"waga", 'B', 0, 0},
                                    {"cena", 'Y', 0, 0},   {"kiedy", 'T', 0, 0}};
    // The definition asks for 10 bytes in each memo case, yet version 0x30 stores a 4-byte
    // pointer, which is why memoLength is listed per case.
    if (c.memo) fields.push_back({"uwagi", 'M', 10, 0});
    const std::string path = Path("t.dbf");
    // The same path serves each case, so Create also has to replace the table left by the case
    // before.
    auto t = Table::Create(path, fields, c.version, 0x64);
    ASSERT_NE(t, nullptr);
    t->Close();

    const std::string b = testsupport::ReadFile(path);
    const std::size_t n = fields.size();
    // Without a memo there are 8 fields: 32 + 256 + 2 = 290 bytes of header, and records of 68.
    // Version 0x30 with its memo field has 32 + 288 + 264 = 584, and records of 72.
    const std::size_t headerLength = 32 + 32 * n + static_cast<std::size_t>(c.headerExtra);
    const unsigned recordLength = 1 + 20 + 10 + 8 + 1 + 4 + 8 + 8 + 8 + static_cast<unsigned>(c.memoLength);
    // With no records the file is the header and the end mark alone.
    ASSERT_EQ(b.size(), headerLength + 1);
    EXPECT_EQ(static_cast<unsigned char>(b[0]), c.storedVersion);
    int y, m, d;
    Date::Today().ToYmd(y, m, d);
    // The year is stored as years since 1900, so 2024 is 124. The cast keeps values above 127 from
    // reading as negative where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(b[1]), y - 1900);
    EXPECT_EQ(b[2], m);
    EXPECT_EQ(b[3], d);
    EXPECT_EQ(Le32(b, 4), 0u);
    EXPECT_EQ(Le16(b, 8), headerLength);
    EXPECT_EQ(Le16(b, 10), recordLength);
    EXPECT_EQ(static_cast<unsigned char>(b[29]), 0x64);
    // Names are stored in upper case and filled with zero bytes to 11.
    EXPECT_EQ(b.substr(32, 11), std::string("NAZWA\0\0\0\0\0\0", 11));
    EXPECT_EQ(b[32 + 11], 'C');
    EXPECT_EQ(b[32 + 32 + 16], 10);  // kwota: length, decimals
    EXPECT_EQ(b[32 + 32 + 17], 2);
    // The terminator follows the last descriptor directly; the other header bytes counted in
    // headerExtra come after it.
    EXPECT_EQ(static_cast<unsigned char>(b[32 + 32 * n]), 0x0D);
    EXPECT_EQ(b.back(), '\x1A');
    EXPECT_EQ(b[28], c.version == 0x30 ? 0x02 : 0x00);  // flag of a table with a memo file

    auto r = Table::Open(path, false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Fields().size(), n);
    EXPECT_EQ(r->RecordLength(), static_cast<int>(recordLength));
    // Offsets count from the deletion flag, so the third field starts at 1 + 20 + 10 = 31.
    EXPECT_EQ(r->Fields()[2].offset, 1 + 20 + 10);
    EXPECT_EQ(r->Fields()[2].len, 8);
  }
}

TEST_F(DbfTable, ValuesOfEveryTypeSurviveTheFile) {
  const std::string path = Path("typy.dbf");
  std::vector<FieldDef> fields = {{"tekst", 'C', 6, 0}, {"kwota", 'N', 9, 2}, {"f", 'F', 6, 1}, {"dzien", 'D', 8, 0},
                                  {"ok", 'L', 1, 0},    {"ile", 'I', 4, 0},   {"waga", 'B', 8, 0},
                                  {"cena", 'Y', 8, 4},  {"kiedy", 'T', 8, 0}};
  {
    auto t = Table::Create(path, fields);
    ASSERT_NE(t, nullptr);
    t->Append();
    // The cut is made in bytes, not characters, as the substr(0, 6) in the check further down
    // shows.
    EXPECT_TRUE(t->Put(0, std::string("Łódź i dalej")));  // cut to the field
    EXPECT_TRUE(t->Put(1, -1234.5));
    // The field keeps one decimal, so 12.34 is stored as "  12.3" and reads back as 12.3.
    EXPECT_TRUE(t->Put(2, 12.34));
    EXPECT_TRUE(t->Put(3, Date::FromYmd(2024, 2, 29)));
    EXPECT_TRUE(t->Put(4, true));
    EXPECT_TRUE(t->Put(5, -70000));
    EXPECT_TRUE(t->Put(6, 0.1));
    EXPECT_TRUE(t->Put(7, 12.3456));
    EXPECT_TRUE(t->Put(8, Date::FromYmd(2023, 12, 31)));
    // Nothing is put into this record. It must not inherit the values of the one before, and its
    // fields must read as blanks, zero, an empty date and false.
    t->Append();  // a blank record
  }
  // The table went out of scope just above, which completes the file; the raw bytes are read only
  // after that.
  const std::string b = testsupport::ReadFile(path);
  const std::size_t data = Le16(b, 8);
  const int recordLength = static_cast<int>(Le16(b, 10));
  EXPECT_EQ(Le32(b, 4), 2u);
  EXPECT_EQ(b.size(), data + 2 * static_cast<std::size_t>(recordLength) + 1);
  // Numbers are right-aligned and filled out to the field's decimals: -1234.5 takes 8 characters
  // and gets one blank in front.
  EXPECT_EQ(b.substr(data + 7, 9), " -1234.50");
  EXPECT_EQ(b.substr(data + 16, 6), "  12.3");
  EXPECT_EQ(b.substr(data + 22, 8), "20240229");
  EXPECT_EQ(b[data + 30], 'T');

  auto t = Table::Open(path, false);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->Read(1));
  EXPECT_EQ(t->Get(0).text(), std::string("Łódź i dalej").substr(0, 6));
  EXPECT_DOUBLE_EQ(t->Get(1).number(), -1234.5);
  EXPECT_DOUBLE_EQ(t->Get(2).number(), 12.3);
  EXPECT_EQ(t->Get(3).date(), Date::FromYmd(2024, 2, 29));
  EXPECT_TRUE(t->Get(4).logical());
  EXPECT_DOUBLE_EQ(t->Get(5).number(), -70000);
  EXPECT_DOUBLE_EQ(t->Get(6).number(), 0.1);
  EXPECT_DOUBLE_EQ(t->Get(7).number(), 12.3456);
  EXPECT_EQ(t->Get(8).date(), Date::FromYmd(2023, 12, 31));
  ASSERT_TRUE(t->Read(2));
  EXPECT_EQ(t->Get(0).text(), "      ");
  EXPECT_EQ(t->Get(1).number(), 0);
  EXPECT_TRUE(t->Get(3).date().Empty());
  EXPECT_FALSE(t->Get(4).logical());
  EXPECT_EQ(t->Get(5).number(), 0);
  EXPECT_TRUE(t->Get(8).date().Empty());
}

TEST_F(DbfTable, ReadingLeavesTheFileAsItWasAndAChangeTouchesOnlyWhatChanged) {
  const std::string path = MakeRegister("v_p.dbf", 50);
  // An old last-update date shows whether the header is rewritten.
  std::string original = testsupport::ReadFile(path);
  // Bytes 1 to 3 hold year, month and day, so 99, 1, 2 reads as 2 January 1999.
  original[1] = 99;
  original[2] = 1;
  original[3] = 2;
  testsupport::WriteFile(path, original);

  {
    auto t = Table::Open(path, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->LastUpdate(), Date::FromYmd(1999, 1, 2));
    for (std::uint32_t r = 1; r <= t->RecCount(); ++r) ASSERT_TRUE(t->Read(r));
    t->Scan([](std::uint32_t, const char*) {});
    // Opened for changes but with none made, the table has nothing to flush, and the flush still
    // succeeds without renewing the date.
    EXPECT_TRUE(t->Flush());
  }
  EXPECT_EQ(testsupport::ReadFile(path), original);

  {
    auto t = Table::Open(path, true);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Read(7));
    // No Flush follows: the change reaches the file when the table goes out of scope.
    ASSERT_TRUE(t->Put(t->FieldIndex("Z"), std::string("\x10")));
  }
  const std::string after = testsupport::ReadFile(path);
  ASSERT_EQ(after.size(), original.size());
  // Record 7 starts 6 * 33 = 198 bytes after the header, and Z is byte 12 of the record, so the
  // changed byte lies 210 bytes past the header.
  const std::size_t zAt = Le16(original, 8) + 6 * Le16(original, 10) + 12;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i >= 1 && i <= 3) continue;  // last-update date
    if (i == zAt) {
      EXPECT_EQ(after[i], '\x10');
      continue;
    }
    ASSERT_EQ(after[i], original[i]) << "byte " << i;
  }
  int y, m, d;
  Date::Today().ToYmd(y, m, d);
  EXPECT_EQ(static_cast<unsigned char>(after[1]), y - 1900);
  EXPECT_EQ(after[2], m);
  EXPECT_EQ(after[3], d);
}

TEST_F(DbfTable, ATextTheFieldAlreadyHoldsChangesNoByteWhateverItsPadding) {
  // The field holds "ab" and two blanks. A text that pads or cuts to those
  // bytes is no change; any other text changes the field, and only it.
  struct Case {
    std::string text;
    bool changes;
    const char* stored;
  };
  // "ab    x" is no change because its x lies beyond the 4 bytes kept, while "ab x" still has it
  // inside. The last text is built with a length, since a plain literal would end at the zero
  // byte, and that byte counts as different from a blank.
  const Case cases[] = {
      {"ab", false, "ab  "},   {"ab  ", false, "ab  "}, {"ab    x", false, "ab  "}, {"abc", true, "abc "},
      {"ab x", true, "ab x"},  {"a", true, "a   "},    {"", true, "    "},         {"AB", true, "AB  "},
      {"abcdef", true, "abcd"}, {std::string("ab\0", 3), true, "ab\0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    const std::string path = Path("opis.dbf");
    {
      auto t = Table::Create(path, {{"nr", 'N', 3, 0}, {"opis", 'C', 4, 0}, {"z", 'C', 1, 0}});
      ASSERT_NE(t, nullptr);
      ASSERT_EQ(t->Append(), 1u);
      ASSERT_TRUE(t->Put(0, 7));
      ASSERT_TRUE(t->Put(1, std::string("ab")));
      ASSERT_TRUE(t->Put(2, std::string("z")));
    }
    std::string original = testsupport::ReadFile(path);
    original[1] = 99;  // an old last-update date
    testsupport::WriteFile(path, original);
    auto t = Table::Open(path, true);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Read(1));
    // Starts as true, so the cases without a change pass only if Put itself sets it to false.
    bool changed = true;
    ASSERT_TRUE(t->Put(1, c.text, &changed));
    EXPECT_EQ(changed, c.changes);
    // The stored text is taken with an explicit length of 4 because one case holds a zero byte.
    EXPECT_EQ(std::string(t->Buffer() + 1, 8), std::string("  7") + std::string(c.stored, 4) + "z");
    t->Close();
    const std::string after = testsupport::ReadFile(path);
    ASSERT_EQ(after.size(), original.size());
    // The header takes today's date either way, as after every write.
    EXPECT_NE(after[1], 99);
    // The comparison starts at byte 4, the record count, to leave out the version and the date,
    // which is expected to differ.
    EXPECT_EQ(after.substr(4), c.changes ? after.substr(4) : original.substr(4));
    // A record is 9 bytes: the flag, then 3 + 4 + 1. With one end mark after it, its eight field
    // bytes begin 9 from the end of the file.
    EXPECT_EQ(after.substr(after.size() - 9, 8), std::string("  7") + std::string(c.stored, 4) + "z");
  }
}

TEST_F(DbfTable, AppendsManyRecordsAndReadsThemBeforeAndAfterTheyReachTheFile) {
  const std::string path = Path("duza.dbf");
  // Records of 301 bytes: several thousand fill the append buffer more than once.
  const int n = 9000;
  {
    auto t = Table::Create(path, {{"nr", 'N', 8, 0}, {"opis", 'C', 292, 0}});
    ASSERT_NE(t, nullptr);
    for (int i = 1; i <= n; ++i) {
      ASSERT_EQ(t->Append(), static_cast<std::uint32_t>(i));
      ASSERT_TRUE(t->Put(0, i));
      if (i % 3 == 0) t->SetDeleted(true);
    }
    // The table is still open, so a late record may still wait in the append buffer while record 5
    // has already been written out. Read has to find both.
    ASSERT_TRUE(t->Read(n - 1));
    EXPECT_EQ(t->Get(0).number(), n - 1);
    ASSERT_TRUE(t->Read(5));
    EXPECT_EQ(t->Get(0).number(), 5);
    std::uint32_t seen = 0;
    // The scan has to cover written and buffered records alike, passing each with its flag as the
    // first byte.
    t->Scan([&](std::uint32_t recno, const char* rec) {
      ++seen;
      EXPECT_EQ(rec[0] == '*', recno % 3 == 0);
    });
    EXPECT_EQ(seen, static_cast<std::uint32_t>(n));
  }
  const std::string b = testsupport::ReadFile(path);
  EXPECT_EQ(Le32(b, 4), static_cast<unsigned>(n));
  EXPECT_EQ(b.size(), Le16(b, 8) + static_cast<std::size_t>(n) * 301 + 1);
  auto t = Table::Open(path, false);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->Read(n));
  EXPECT_EQ(t->Get(0).number(), n);
  EXPECT_TRUE(t->IsDeleted());
}

TEST_F(DbfTable, ChangesMadeWhileWalkingInRecordOrderAllReachTheFile) {
  // Enough records for the walk to move through several read-ahead blocks.
  const int n = 20000;
  // Record 2 comes flagged for deletion from here; the last loop checks that the flag outlives the
  // change to its number.
  const std::string path = MakeRegister("v_p.dbf", n);
  {
    auto t = Table::Open(path, true);
    ASSERT_NE(t, nullptr);
    for (int r = 1; r <= n; ++r) {
      ASSERT_TRUE(t->Read(static_cast<std::uint32_t>(r)));
      ASSERT_TRUE(t->Put(0, r * 2));
      if (r % 5000 == 0) {
        // A look back, and a full scan, in the middle of the walk.
        ASSERT_TRUE(t->Read(static_cast<std::uint32_t>(r / 3)));
        // At r = 5000 this looks at record 1666 and expects 3332, a change the table must show
        // whether or not it has been written yet.
        EXPECT_EQ(t->Get(0).number(), (r / 3) * 2);
        int changed = 0;
        t->Scan([&](std::uint32_t recno, const char* rec) {
          // Reads lpp straight from the raw record, bytes 1 to 10. A record not yet visited still
          // holds its own number, which is never twice itself, so only changed records are
          // counted.
          if (Value(platform::Val(std::string_view(rec + 1, 10))).number() == recno * 2.0) ++changed;
        });
        EXPECT_EQ(changed, r);
        // Returns to where the walk stood, so that it goes on in record order.
        ASSERT_TRUE(t->Read(static_cast<std::uint32_t>(r)));
      }
    }
    // Changes only the flag, in a record the walk left long ago; closing the table must still
    // write it.
    ASSERT_TRUE(t->Read(3));
    t->SetDeleted(true);
  }
  auto t = Table::Open(path, false);
  ASSERT_NE(t, nullptr);
  for (int r = 1; r <= n; ++r) {
    ASSERT_TRUE(t->Read(static_cast<std::uint32_t>(r)));
    ASSERT_EQ(t->Get(0).number(), r * 2) << r;
    ASSERT_EQ(t->IsDeleted(), r == 2 || r == 3) << r;
  }
}

TEST_F(DbfTable, NumberTooWideForItsFieldIsReportedAndLeavesTheField) {
  const std::string path = Path("w.dbf");
  auto t = Table::Create(path, {{"a", 'N', 5, 2}, {"b", 'N', 3, 0}, {"c", 'I', 4, 0}, {"d", 'C', 3, 0}});
  ASSERT_NE(t, nullptr);
  t->Append();
  // The sign and the point take room too: 99.99 and -9.99 fill the 5 characters, 100.00 and -10.50
  // need 6. For the 4-byte integer the limit is its range, so 2147483647 fits and 3e9 does not.
  struct Case {
    int field;
    Value value;
    bool fits;
  } cases[] = {
      {0, 99.99, true}, {0, -9.99, true}, {0, 100.0, false}, {0, -10.5, false},
      {1, 999, true},   {1, 1000, false}, {1, -100, false},  {2, 2147483647.0, true},
      {2, 3e9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.field) + " value " + platform::Var2Char(c.value));
    // A new capture for each case, so the count of errors starts from zero.
    dbftest::CaptureErrors errors;
    std::string before(t->Buffer(), static_cast<std::size_t>(t->RecordLength()));
    EXPECT_EQ(t->Put(c.field, c.value), c.fits);
    if (c.fits) {
      EXPECT_TRUE(errors.errors.empty());
      EXPECT_DOUBLE_EQ(t->Get(c.field).number(), c.value.number());
    } else {
      ASSERT_EQ(errors.errors.size(), 1u);
      EXPECT_EQ(errors.GenCode(), platform::kErrNumericWidth);
      EXPECT_EQ(errors.errors[0]->fileName.text(), path);
      EXPECT_EQ(std::string(t->Buffer(), before.size()), before);
      // The record is not deleted, so a star anywhere in it would mean the field had been filled
      // with stars on overflow.
      EXPECT_EQ(std::string(t->Buffer(), before.size()).find('*'), std::string::npos);
    }
  }
  dbftest::CaptureErrors errors;
  EXPECT_FALSE(t->Put(3, 12));  // a number into a text field
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.GenCode(), platform::kErrType);
}

TEST_F(DbfTable, FieldNamesIgnoreCaseAndCodePageZeroIs852) {
  auto t = Table::Create(Path("cp.dbf"), Register(), 0x03, 0x00);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->FieldIndex("KOR_FISK"), 1);
  EXPECT_EQ(t->FieldIndex("Kor_Fisk"), 1);
  EXPECT_EQ(t->FieldIndex("kor_fisk"), 1);
  // A name must match in full; the beginning of one gives -1, as for a field that does not exist.
  EXPECT_EQ(t->FieldIndex("kor"), -1);
  // The stored mark stays 0 as given; only the number derived from it becomes 852.
  EXPECT_EQ(t->CodePage(), 0x00);
  EXPECT_EQ(t->CodePageNumber(), 852);
}

// Damage done to a sound table, and what must be said about it.
struct Damage {
  const char* name;
  // Edits a copy of the sound file's bytes in place.
  std::function<void(std::string&)> apply;
  // A part of the message that must appear, showing that the table was refused for this damage and
  // not for another reason.
  const char* mentions;
};

// Writes the low n bytes of v, lowest first, over bytes the string must already have: 34 in two
// bytes becomes 0x22, 0x00.
void SetLe(std::string& s, std::size_t at, unsigned v, int n) {
  for (int i = 0; i < n; ++i, v >>= 8) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
}

TEST_F(DbfTable, InconsistentHeaderIsRefusedAndTheFileLeftUntouched) {
  const std::string sound = testsupport::ReadFile(MakeRegister("wzor.dbf", 20));
  const unsigned headerLength = Le16(sound, 8), recordLength = Le16(sound, 10);
  // Each case breaks one thing in a table of 20 records. The cut-short case drops two bytes
  // because the end mark alone may be missing; the second byte is the one that damages the last
  // record.
  const Damage cases[] = {
      {"record length larger than the fields", [&](std::string& s) { SetLe(s, 10, recordLength + 1, 2); }, "długość rekordu"},
      {"record length smaller than the fields", [&](std::string& s) { SetLe(s, 10, recordLength - 1, 2); }, "długość rekordu"},
      {"no field terminator",
       [&](std::string& s) {
         // The header ends just after the last descriptor, where the terminator was.
         s[headerLength - 2] = 'X';
         // The header length shrinks together with the byte erased below, so the records still
         // start where the header says and only the terminator is wrong.
         SetLe(s, 8, headerLength - 1, 2);
         s.erase(headerLength - 1, 1);
       },
       "znacznika końca"},
      {"header length beyond the file", [&](std::string& s) { SetLe(s, 8, static_cast<unsigned>(s.size()) + 10, 2); }, "długość nagłówka"},
      {"header length too small", [&](std::string& s) { SetLe(s, 8, 20, 2); }, "długość nagłówka"},
      {"header counts a record the file lacks", [&](std::string& s) { SetLe(s, 4, 21, 4); }, "rekordów"},
      {"file holds two records the header does not count", [&](std::string& s) { SetLe(s, 4, 18, 4); }, "rekordów"},
      {"file holds a record and part of another the header does not count",
       [&](std::string& s) {
         // One complete uncounted record would be accepted, so two stray bytes are added before
         // the end mark to make the surplus more than a whole record.
         SetLe(s, 4, 19, 4);
         s.insert(s.size() - 1, "  ");
       },
       "rekordów"},
      {"last record cut short", [&](std::string& s) { s.resize(s.size() - 2); }, "rekordów"},
      {"file shorter than a header", [&](std::string& s) { s.resize(20); }, "krótszy"},
      {"field of length 0", [&](std::string& s) { s[32 + 16] = 0; }, "długość 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = sound;
    c.apply(damaged);
    const std::string path = Path("zly.dbf");
    testsupport::WriteFile(path, damaged);
    dbftest::CaptureErrors errors;
    EXPECT_EQ(Table::Open(path, true), nullptr);
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.GenCode(), platform::kErrCorrupt);
    EXPECT_EQ(errors.errors[0]->fileName.text(), path);
    EXPECT_NE(errors.Description().find(c.mentions), std::string::npos) << errors.Description();
    // The open asked for write access, and a refusal must still leave the damaged bytes exactly as
    // they were.
    EXPECT_EQ(testsupport::ReadFile(path), damaged);
  }
}

TEST_F(DbfTable, RecordsStartWhereTheHeaderSaysAndTheEndByteIsOptional) {
  const std::string sound = testsupport::ReadFile(MakeRegister("wzor.dbf", 5));
  const unsigned headerLength = Le16(sound, 8);
  struct Variant {
    const char* name;
    std::string bytes;
  };
  std::string padded = sound;
  // The records move 40 bytes on and the header length grows with them, so they are found only by
  // that length, not by the position of the terminator.
  padded.insert(headerLength, std::string(40, '\0'));  // room after the terminator
  SetLe(padded, 8, headerLength + 40, 2);
  Variant variants[] = {{"without end byte", sound.substr(0, sound.size() - 1)}, {"padded header", padded}};
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    const std::string path = Path("v.dbf");
    testsupport::WriteFile(path, v.bytes);
    auto t = Table::Open(path, true);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->RecCount(), 5u);
    ASSERT_TRUE(t->Read(5));
    EXPECT_EQ(t->Get(0).number(), 5);
    EXPECT_DOUBLE_EQ(t->Get(3).number(), 6.25);
    ASSERT_TRUE(t->Read(2));
    EXPECT_TRUE(t->IsDeleted());
    t->Close();
    // Closing after reads alone must neither add the missing end byte nor remove the padding.
    EXPECT_EQ(testsupport::ReadFile(path), v.bytes);
  }
}

}  // namespace
