// Which memo file a table has, asked of one rule by the open, the creation of
// a table and the archive of removed records: for every memo form of the
// version byte the three agree on the file, its layout and its block size.
#include <gtest/gtest.h>

#include "dbesys/dbesys.h"
#include "helpers/dbf_capture.h"
#include "platform/dbf/archive.h"
#include "platform/dbf/table.h"
#include "support/memo_files.h"
#include "support/testsupport.h"

namespace {

using platform::dbf::FieldDef;
using platform::dbf::Table;
using testsupport::MemoLayout;

struct MemoCase {
  std::uint8_t version;  // as the table's writer left it
  std::uint8_t created;  // the version byte a new table of that version gets
  const char* ext;       // the memo file that goes with it
  MemoLayout layout;
  std::uint32_t blockSize;  // of the memo file another program wrote
  const char* name;
};

void PrintTo(const MemoCase& c, std::ostream* os) { *os << c.name; }

const MemoCase kCases[] = {
    {0x03, 0x83, ".dbt", MemoLayout::Dbase3, 512, "plain03_dbt"},
    {0x03, 0x83, ".fpt", MemoLayout::Fox, 64, "plain03_fpt"},
    {0x83, 0x83, ".dbt", MemoLayout::Dbase3, 512, "dbase3_83"},
    {0x87, 0x87, ".dbt", MemoLayout::Dbase3, 512, "dbase3_87"},
    {0x8B, 0x8B, ".dbt", MemoLayout::Dbase4, 64, "dbase4_8b"},
    {0xF5, 0xF5, ".fpt", MemoLayout::Fox, 64, "foxpro_f5"},
    {0x30, 0x30, ".fpt", MemoLayout::Fox, 32, "vfp_30"},
    {0x31, 0x31, ".fpt", MemoLayout::Fox, 64, "vfp_31"},
    {0x32, 0x32, ".fpt", MemoLayout::Fox, 128, "vfp_32"},
};

bool Vfp(std::uint8_t v) { return v == 0x30 || v == 0x31 || v == 0x32; }

class MemoKind : public testsupport::PlatformTest, public ::testing::WithParamInterface<MemoCase> {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    dbeSys();
  }
  std::filesystem::path At(const char* name, const char* ext) const { return dir.path() / (std::string(name) + ext); }
  static const char* OtherExt(const char* ext) { return std::string_view(ext) == ".dbt" ? ".fpt" : ".dbt"; }
  testsupport::TempDir dir;
};

TEST_P(MemoKind, OpenCreationAndArchiveAgreeOnTheMemoFile) {
  const MemoCase& c = GetParam();
  const std::string createdExt = c.created == 0x83 || c.created == 0x87 || c.created == 0x8B ? ".dbt" : ".fpt";
  const MemoLayout createdLayout = c.created == 0x8B       ? MemoLayout::Dbase4
                                   : createdExt == ".dbt" ? MemoLayout::Dbase3
                                                          : MemoLayout::Fox;
  const int memoLength = Vfp(c.version) ? 4 : 10;
  const std::vector<FieldDef> fields = {{"ID", 'N', 4, 0}, {"UWAGI", 'M', memoLength, 0}};
  const auto table = At("t", ".dbf");

  // Creation: the version byte, and an empty memo file of the kind beside it.
  {
    auto t = Table::Create(table.string(), fields, c.version);
    ASSERT_TRUE(t);
    for (int i = 0; i < 3; ++i) t->Append();
    t->Close();
  }
  std::string tableBytes = testsupport::ReadFile(table);
  EXPECT_EQ(static_cast<std::uint8_t>(tableBytes[0]), c.created);
  ASSERT_TRUE(std::filesystem::exists(At("t", createdExt.c_str())));
  EXPECT_FALSE(std::filesystem::exists(At("t", OtherExt(createdExt.c_str())))) << "one memo file a table";
  const std::string created = testsupport::ReadFile(At("t", createdExt.c_str()));
  EXPECT_EQ(created.size(), 512u);
  const std::uint32_t createdBlock = testsupport::MemoFileBlockSize(createdLayout, created);
  EXPECT_EQ(testsupport::MemoFileNextFree(createdLayout, created) * createdBlock, 512u)
      << "the next free block follows the header, in the header's block size";

  // The memo file another program wrote, of the case's kind and block size.
  std::filesystem::remove(At("t", createdExt.c_str()));
  const std::vector<std::string> texts = {std::string(700, 'x') + "koniec", "krotka notatka"};
  std::vector<std::uint32_t> blocks;
  const std::string memo = testsupport::MakeMemoFile(c.layout, c.blockSize, texts, blocks);
  testsupport::WriteFile(At("t", c.ext), memo);
  tableBytes[0] = static_cast<char>(c.version);
  testsupport::PutMemoPointer(tableBytes, 1, 5, memoLength, blocks[0]);
  testsupport::PutMemoPointer(tableBytes, 3, 5, memoLength, blocks[1]);
  testsupport::WriteFile(table, tableBytes);

  // The open checks the pointers against that file in its block size: a
  // pointer to its last block passes, one past it is refused.
  {
    std::string damaged = tableBytes;
    const auto past = static_cast<std::uint32_t>(memo.size() / (c.layout == MemoLayout::Dbase3 ? 512 : c.blockSize));
    testsupport::PutMemoPointer(damaged, 2, 5, memoLength, past);
    testsupport::WriteFile(table, damaged);
    dbftest::CaptureErrors errors;
    EXPECT_FALSE(Table::Open(table.string(), false));
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_NE(errors.errors[0]->description.text().find(std::string("t") + c.ext), std::string::npos)
        << errors.errors[0]->description.text();
    testsupport::WriteFile(table, tableBytes);
  }

  // The archive of records 1 to 3 gets a memo file of the same kind and
  // block size, with the texts.
  const auto archive = At("usun", ".dbf");
  {
    dbftest::CaptureErrors errors;
    auto t = Table::Open(table.string(), true);
    ASSERT_TRUE(t) << (errors.errors.empty() ? "" : errors.errors[0]->description.text());
    EXPECT_EQ(t->Version(), c.version);
    for (std::uint32_t r = 1; r <= 3; ++r) {
      t->Read(r);
      t->SetDeleted(true);
    }
    EXPECT_TRUE(platform::dbf::AppendDeletedRecords(*t, archive.string()));
    EXPECT_TRUE(errors.errors.empty()) << errors.errors[0]->description.text();
  }
  EXPECT_EQ(testsupport::ReadFile(At("t", c.ext)), memo) << "the table's memo file is only read";
  for (const char* name : {"t", "usun"})
    EXPECT_FALSE(std::filesystem::exists(At(name, OtherExt(c.ext)))) << name << ": a second kind of memo file";
  ASSERT_TRUE(std::filesystem::exists(At("usun", c.ext)));
  const std::string archived = testsupport::ReadFile(At("usun", c.ext));
  EXPECT_EQ(testsupport::MemoFileBlockSize(c.layout, archived), c.blockSize);
  EXPECT_EQ(testsupport::MemoFileNextFree(c.layout, archived) * c.blockSize, archived.size());
  const std::string archiveTable = testsupport::ReadFile(archive);
  ASSERT_EQ(static_cast<std::uint8_t>(archiveTable[0]), c.version);
  auto a = Table::Open(archive.string(), false);
  ASSERT_TRUE(a) << "the archive passes the open's check";
  ASSERT_EQ(a->RecCount(), 3u);
  const std::vector<std::string> expected = {texts[0], "", texts[1]};
  for (std::uint32_t r = 1; r <= 3; ++r) {
    a->Read(r);
    std::uint32_t block = 0;
    ASSERT_TRUE(platform::dbf::ReadMemoPointer(a->Fields()[1], a->Buffer() + 5, block));
    EXPECT_EQ(testsupport::MemoFileText(c.layout, archived, block), expected[r - 1]) << "record " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, MemoKind, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The memo types of each form: a G field of a FoxPro table points into the
// memo file like an M field (and is checked so at the open); in a dBASE table
// a G field is no memo and its bytes are not read as a pointer.
TEST_F(MemoKind, GeneralFieldsAreMemosOnlyInTheFoxProForms) {
  for (const std::uint8_t version : {std::uint8_t{0xF5}, std::uint8_t{0x83}}) {
    SCOPED_TRACE(static_cast<int>(version));
    const bool fox = version == 0xF5;
    const auto table = At("g", ".dbf");
    {
      auto t = Table::Create(table.string(), {{"ID", 'N', 4, 0}, {"UWAGI", 'M', 10, 0}}, version);
      ASSERT_TRUE(t);
      t->Append();
      t->Close();
    }
    std::string bytes = testsupport::ReadFile(table);
    bytes[32 + 32 + 11] = 'G';  // UWAGI becomes a general field
    std::vector<std::uint32_t> blocks;
    testsupport::WriteFile(At("g", fox ? ".fpt" : ".dbt"),
                           testsupport::MakeMemoFile(fox ? MemoLayout::Fox : MemoLayout::Dbase3, 64, {"obraz"}, blocks));
    testsupport::PutMemoPointer(bytes, 1, 5, 10, 99);  // past the end of the memo file
    testsupport::WriteFile(table, bytes);
    dbftest::CaptureErrors errors;
    auto t = Table::Open(table.string(), false);
    EXPECT_EQ(!t, fox) << "a pointer past the memo file is refused where G is a memo";
    if (t) t->Close();
  }
}

// A memo file without a sound entry where a removed record points: the
// archive refuses it, names the memo file, and writes nothing.
TEST_F(MemoKind, AMemoFileWithoutASoundEntryIsRefusedWithNothingWritten) {
  struct Damage {
    std::uint8_t version;
    MemoLayout layout;
    const char* what;
    void (*spoil)(std::string& memo, std::uint32_t block, std::uint32_t blockSize);
  };
  const Damage cases[] = {
      {0x83, MemoLayout::Dbase3, "text without its end mark",
       [](std::string& m, std::uint32_t, std::uint32_t) { m.resize(m.find('\x1A', 512)); }},
      {0x8B, MemoLayout::Dbase4, "no entry mark",
       [](std::string& m, std::uint32_t b, std::uint32_t bs) { m[b * bs] = 'A'; }},
      {0x8B, MemoLayout::Dbase4, "length past the end",
       [](std::string& m, std::uint32_t b, std::uint32_t bs) { m[b * bs + 6] = '\x7F'; }},
      {0xF5, MemoLayout::Fox, "length past the end",
       [](std::string& m, std::uint32_t b, std::uint32_t bs) { m[b * bs + 5] = '\x7F'; }},
      {0xF5, MemoLayout::Fox, "block size 0", [](std::string& m, std::uint32_t, std::uint32_t) { m[6] = m[7] = 0; }},
  };
  for (const auto& d : cases) {
    SCOPED_TRACE(d.what);
    const auto table = At("d", ".dbf");
    const char* ext = d.layout == MemoLayout::Fox ? ".fpt" : ".dbt";
    {
      auto t = Table::Create(table.string(), {{"ID", 'N', 4, 0}, {"UWAGI", 'M', 10, 0}}, d.version);
      ASSERT_TRUE(t);
      t->Append();
      t->Close();
    }
    std::vector<std::uint32_t> blocks;
    std::string memo = testsupport::MakeMemoFile(d.layout, 64, {"notatka"}, blocks);
    d.spoil(memo, blocks[0], d.layout == MemoLayout::Dbase3 ? 512 : 64);
    testsupport::WriteFile(At("d", ext), memo);
    std::string bytes = testsupport::ReadFile(table);
    testsupport::PutMemoPointer(bytes, 1, 5, 10, blocks[0]);
    testsupport::WriteFile(table, bytes);

    dbftest::CaptureErrors errors;
    auto t = Table::Open(table.string(), true);
    ASSERT_TRUE(t);
    t->Read(1);
    t->SetDeleted(true);
    EXPECT_FALSE(platform::dbf::AppendDeletedRecords(*t, At("usun", ".dbf").string()));
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.errors[0]->fileName.text(), At("d", ext).string());
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_FALSE(e.path().filename().string().starts_with("usun")) << e.path();
    t->Close();
  }
}

}  // namespace
