// A table is read only when its memo pointers lie inside its memo file; a
// record that points elsewhere is refused at the open, naming the record and
// the field, and the file is left as it was. Odd numbers, dates and deletion
// flags are read, and the platform tells the values their bytes really hold
// from the ones only read as a value. One complete record beyond the header's
// count is read as a record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "helpers/dbf_capture.h"
#include "platform/bytes/byte_order.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "support/testsupport.h"

namespace {

using platform::bytes::Le16;
using platform::bytes::Le32;

using platform::dbf::FieldDef;
using platform::dbf::Table;


class DbfRecordCheck : public testsupport::PlatformTest {
 protected:
  std::string Path(const char* name) const { return (dir.path() / name).string(); }

  // Records 1..n: lpp = i, kwota = i * 1.5, a date in March 2024; a field of
  // each kind that is checked, and a text field.
  std::string MakeTable(const char* name, int n) {
    auto t = Table::Create(Path(name), {{"lpp", 'N', 10, 0}, {"kwota", 'N', 12, 2}, {"data", 'D', 8, 0},
                                        {"nazwa", 'C', 6, 0}, {"suma", 'N', 20, 2}});
    EXPECT_NE(t, nullptr);
    for (int i = 1; i <= n; ++i) {
      t->Append();
      EXPECT_TRUE(t->Put(0, i));
      EXPECT_TRUE(t->Put(1, i * 1.5));
      EXPECT_TRUE(t->Put(2, platform::Date::FromYmd(2024, 3, 1 + (i - 1) % 28)));
    }
    t->Close();
    return Path(name);
  }

  // The bytes written as t.dbf and opened for changes; the open reports no
  // failure to the caller's capture, which stays for what follows.
  std::unique_ptr<Table> OpenWritten(const std::string& bytes, const dbftest::CaptureErrors& errors) {
    testsupport::WriteFile(Path("t.dbf"), bytes);
    auto t = Table::Open(Path("t.dbf"), true);
    EXPECT_TRUE(errors.errors.empty());
    return t;
  }

  // Offset of a field of record recno in the file made by MakeTable.
  static std::size_t At(const std::string& file, int recno, int fieldOffset) {
    return Le16(file, 8) + static_cast<std::size_t>(recno - 1) * Le16(file, 10) + fieldOffset;
  }
  // The fields of MakeTable's records: name, offset, width.
  struct Column {
    const char* name;
    int offset;
    std::size_t width;
  };
  static constexpr Column kLpp{"LPP", 1, 10}, kKwota{"KWOTA", 11, 12}, kData{"DATA", 23, 8}, kNazwa{"NAZWA", 31, 6},
      kSuma{"SUMA", 37, 20};

  testsupport::TempDir dir;
};

// Every form opens; the stored forms of other engines hold their value
// exactly, the rest is only read as one.
TEST_F(DbfRecordCheck, OddNumbersAndDatesOpenAndAreToldFromStoredForms) {
  struct Form {
    Column field;
    std::string bytes;
    bool exact;
  };
  const Form forms[] = {
      {kLpp, "         7", true},  {kLpp, "7         ", true},  {kLpp, "  -7      ", true},
      {kLpp, "        +7", true},  {kLpp, "0000000007", true},  {kLpp, "          ", true},
      {kKwota, "        1.50", true}, {kKwota, "         .50", true}, {kKwota, "         12.", true},
      {kKwota, "       -0.00", true},
      {kLpp, "     12ab ", false}, {kLpp, "   12  345", false}, {kLpp, "**********", false},
      {kLpp, "    --7   ", false}, {kLpp, "         -", false}, {kLpp, "   7-     ", false},
      {kLpp, "     1e5  ", false}, {kLpp, std::string(10, '\0'), false},
      {kKwota, "      100,50", false}, {kKwota, "      1.2.30", false}, {kKwota, "           .", false},
      {kData, "        ", true},   {kData, "00000000", true},   {kData, "20240229", true},
      {kData, "99991231", true},
      {kData, "2023x1?7", false}, {kData, "20231302", false}, {kData, "20230230", false},
      {kData, "19000229", false}, {kData, "00010000", false}, {kData, "2024 301", false},
      {kData, "    2024", false},
      {kSuma, "   -1234567890123.25", true}, {kSuma, "1234567890123.25    ", true},
      {kSuma, "   -1234567890123,25", false}, {kSuma, "    1234567890123.2x", false},
      // Text fields hold anything.
      {kNazwa, "\x01\xFF*-. ", true},
  };
  const std::string sound = testsupport::ReadFile(MakeTable("wzor.dbf", 3));
  for (const Form& f : forms) {
    ASSERT_EQ(f.bytes.size(), f.field.width);
    SCOPED_TRACE("\"" + f.bytes + "\"");
    std::string bytes = sound;
    bytes.replace(At(bytes, 2, f.field.offset), f.field.width, f.bytes);
    const std::string path = Path("t.dbf");
    dbftest::CaptureErrors errors;
    {
      auto t = OpenWritten(bytes, errors);
      ASSERT_NE(t, nullptr);
      ASSERT_TRUE(t->Read(2));
      const FieldDef& def = t->Fields()[static_cast<std::size_t>(t->FieldIndex(f.field.name))];
      EXPECT_EQ(platform::dbf::HoldsExactValue(def, t->Buffer()), f.exact);
      ASSERT_TRUE(t->Read(1));
      EXPECT_TRUE(platform::dbf::HoldsExactValue(def, t->Buffer()));
    }
    EXPECT_EQ(testsupport::ReadFile(path), bytes);
  }
}

// Only "*" is deleted. Any other byte is a present record whose byte stays as
// it is when a field of it is written and when the table is packed.
TEST_F(DbfRecordCheck, DeletionFlagsOtherThanStarArePresentAndKept) {
  const std::string sound = testsupport::ReadFile(MakeTable("wzor.dbf", 3));
  for (char flag : {' ', '*', 'D', 'E', '\0', '\x1A'}) {
    SCOPED_TRACE(static_cast<int>(flag));
    std::string bytes = sound;
    bytes[At(bytes, 3, 0)] = flag;
    const std::string path = Path("t.dbf");
    dbftest::CaptureErrors errors;
    {
      auto t = OpenWritten(bytes, errors);
      ASSERT_NE(t, nullptr);
      ASSERT_TRUE(t->Read(3));
      EXPECT_EQ(t->IsDeleted(), flag == '*');
      EXPECT_TRUE(t->Put(3, std::string("nowa")));
      t->SetDeleted(flag == '*');  // as it is: nothing to write
    }
    std::string after = testsupport::ReadFile(path);
    EXPECT_EQ(after[At(after, 3, 0)], flag);
    EXPECT_EQ(after.substr(At(after, 3, kNazwa.offset), 6), "nowa  ");
    if (flag == '*') continue;
    {
      auto t = Table::Open(path, true);
      ASSERT_NE(t, nullptr);
      ASSERT_TRUE(t->Read(2));
      t->SetDeleted(true);
      ASSERT_TRUE(t->Pack());
    }
    after = testsupport::ReadFile(path);
    ASSERT_EQ(Le32(after, 4), 2u);
    EXPECT_EQ(after.substr(At(after, 2, 0), Le16(after, 10)),
              bytes.substr(At(bytes, 3, 0), Le16(bytes, 10)).replace(kNazwa.offset, 6, "nowa  "))
        << "the record is packed byte for byte, its flag included";
  }
}

// Records far apart are checked alike: the last one of a table read in many blocks.
TEST_F(DbfRecordCheck, TheLastRecordOfALargeTableIsChecked) {
  const int n = 40000;
  {
    auto t = Table::Create(Path("duza.dbf"), {{"lpp", 'N', 10, 0}, {"uwagi", 'M', 10, 0}});
    ASSERT_NE(t, nullptr);
    for (int i = 1; i <= n; ++i) {
      t->Append();
      EXPECT_TRUE(t->Put(0, i));
    }
  }
  std::string bytes = testsupport::ReadFile(Path("duza.dbf"));
  bytes.replace(At(bytes, n, 11), 10, "         5");
  testsupport::WriteFile(Path("duza.dbf"), bytes);
  dbftest::CaptureErrors errors;
  EXPECT_EQ(Table::Open(Path("duza.dbf"), false), nullptr);
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_NE(errors.Description().find("rekord 40000: pole UWAGI wskazuje blok 5"), std::string::npos)
      << errors.Description();
}

TEST_F(DbfRecordCheck, ARecordBeyondTheCountIsReadAndCountedWhenTheTableIsWritten) {
  std::string bytes = testsupport::ReadFile(MakeTable("t.dbf", 5));
  bytes[4] = 4;  // the header counts one record fewer than the file holds
  for (bool endMark : {true, false}) {
    SCOPED_TRACE(endMark ? "with the end-of-file mark" : "without it");
    const std::string flawed = endMark ? bytes : bytes.substr(0, bytes.size() - 1);
    testsupport::WriteFile(Path("t.dbf"), flawed);
    {
      auto t = Table::Open(Path("t.dbf"), true);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->RecCount(), 5u);
      ASSERT_TRUE(t->Read(5));
      EXPECT_EQ(t->Get(0).number(), 5);
    }
    EXPECT_EQ(testsupport::ReadFile(Path("t.dbf")), flawed) << "reading writes nothing";
    {
      auto t = Table::Open(Path("t.dbf"), true);
      ASSERT_TRUE(t->Read(1));
      ASSERT_TRUE(t->Put(3, std::string("abc")));
    }
    const std::string after = testsupport::ReadFile(Path("t.dbf"));
    EXPECT_EQ(Le32(after, 4), 5u) << "the header learns the record";
    EXPECT_EQ(after.substr(At(after, 5, kLpp.offset), 10), "         5");
  }
}

// The memo fixtures of another engine: pointers are checked against the
// memo file's size in its own block size (512 bytes in .dbt files, the
// header's 64 in the .fpt file).
TEST_F(DbfRecordCheck, MemoPointersLieInsideTheMemoFile) {
  struct Case {
    const char* folder;
    const char* memo;
    const char* pointer;  // stored into record 2
    const char* refusal;  // nullptr: read
  };
  const Case cases[] = {
      {"memo_dbt", "memo.dbt", "         6", nullptr},  // a block inside the 3585-byte file
      {"memo_dbt", "memo.dbt", "         8", "wskazuje blok 8, poza końcem pliku memo memo.dbt (3585 bajtów)"},
      {"memo_dbt", "memo.dbt", "    7x    ", "zawiera \"    7x    \" w miejscu numeru bloku"},
      {"memo_fpt", "memo.fpt", "        47", nullptr},
      {"memo_fpt", "memo.fpt", "        48", "wskazuje blok 48, poza końcem pliku memo memo.fpt (3072 bajtów)"},
      {"memo_fpt", nullptr, "        16", "wskazuje blok 16, a plik memo memo.fpt nie istnieje"},
      {"memo_fpt", nullptr, "          ", nullptr},  // no pointer, no memo file needed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + c.pointer);
    std::filesystem::remove_all(dir / "m");
    std::filesystem::create_directory(dir / "m");
    const std::string folder = std::string("harbour/") + c.folder + "/";
    auto path = testsupport::CopyFixture(folder + "memo.dbf", dir / "m");
    std::string bytes = testsupport::ReadFile(path);
    const std::string memoName = std::string(c.folder) == "memo_dbt" ? "memo.dbt" : "memo.fpt";
    if (c.memo) testsupport::CopyFixture(folder + memoName, dir / "m");
    // Without the memo file no record may point into it.
    if (!c.memo)
      for (int r = 1; r <= 6; ++r) bytes.replace(At(bytes, r, 25), 10, "          ");
    bytes.replace(At(bytes, 2, 25), 10, c.pointer);
    testsupport::WriteFile(path, bytes);

    dbftest::CaptureErrors errors;
    auto t = Table::Open(path.string(), true);
    if (!c.refusal) {
      EXPECT_NE(t, nullptr);
      EXPECT_TRUE(errors.errors.empty());
      continue;
    }
    EXPECT_EQ(t, nullptr);
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_NE(errors.Description().find("rekord 2: "), std::string::npos);
    EXPECT_NE(errors.Description().find(c.refusal), std::string::npos)
        << errors.Description();
    EXPECT_EQ(testsupport::ReadFile(path), bytes);
  }
}

TEST_F(DbfRecordCheck, ATableWithMemoFieldsIsCreatedWithItsEmptyMemoFile) {
  struct Case {
    std::uint8_t version;
    const char* memo;
    std::string head;  // its first 8 bytes
  };
  const Case cases[] = {
      {0x03, "n.dbt", std::string("\x01\0\0\0\0\0\0\0", 8)},
      {0xF5, "n.fpt", std::string("\0\0\0\x08\0\0\0\x40", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memo);
    auto t = Table::Create(Path("n.dbf"), {{"id", 'N', 4, 0}, {"uwagi", 'M', 10, 0}}, c.version);
    ASSERT_NE(t, nullptr);
    t->Append();
    t->Close();
    const std::string memo = testsupport::ReadFile(dir / c.memo);
    ASSERT_EQ(memo.size(), 512u);
    EXPECT_EQ(memo.substr(0, 8), c.head);
    EXPECT_EQ(memo.substr(8), std::string(504, '\0'));
    EXPECT_NE(Table::Open(Path("n.dbf"), true), nullptr);
  }
}

}  // namespace
