// Writes the generated seed files of the fuzz targets: tables of each header
// form and index files of the sample table, made with the engine.
//   fuzz_make_seeds OUT   writes OUT/dbf/*, OUT/ntx/*, OUT/cdx/*, OUT/memo/*
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/dbf/table.h"
#include "platform/error/error.h"
#include "platform/workarea/workarea.h"
#include "support/memo_files.h"

namespace {

// Binary mode keeps the bytes exact. A file that cannot be opened yields an empty string, not an
// error.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The source is a name in the working folder, which is removed at exit, so a seed outlives the run
// only through this copy.
void Keep(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::ofstream(to, std::ios::binary) << Slurp(from);
}

void Tables(const std::filesystem::path& out) {
  using platform::Value;
  using platform::dbf::FieldDef;
  struct Form {
    const char* name;
    std::uint8_t version;
    std::vector<FieldDef> fields;
  };
  const std::vector<Form> forms = {
      {"dbase3", 0x03, {{"LPP", 'N', 10, 0}, {"NAZWA", 'C', 12, 0}, {"DATA", 'D', 8, 0}, {"Z", 'L', 1, 0}}},
      {"dbase3_memo", 0x03, {{"LPP", 'N', 10, 0}, {"OPIS", 'M', 10, 0}}},
      {"foxpro2", 0xF5, {{"KWOTA", 'N', 12, 2}, {"F", 'F', 8, 3}, {"OPIS", 'M', 10, 0}, {"NAZWA", 'C', 6, 0}}},
      {"vfp", 0x30,
       {{"I", 'I', 4, 0}, {"B", 'B', 8, 2}, {"Y", 'Y', 8, 4}, {"T", 'T', 8, 0}, {"M", 'M', 4, 0},
        {"NAZWA", 'C', 5, 0}}},
  };
  for (const auto& form : forms) {
    const std::string file = std::string(form.name) + ".dbf";
    auto t = platform::dbf::Table::Create(file, form.fields, form.version);
    // A form the engine does not create is passed over and the remaining forms are still written.
    if (!t) continue;
    for (int r = 1; r <= 3; ++r) {
      t->Append();
      for (std::size_t f = 0; f < form.fields.size(); ++f) {
        switch (form.fields[f].type) {
          // Text fields get "ab1" to "ab3", so even the five-character field holds them whole.
          case 'C': t->Put(static_cast<int>(f), Value(std::string("ab") + std::to_string(r))); break;
          case 'D':
          case 'T': t->Put(static_cast<int>(f), Value(platform::Date::FromYmd(2024, r, 15))); break;
          case 'L': t->Put(static_cast<int>(f), Value(r % 2 == 0)); break;
          // Memo fields stay empty here; Memos makes the seeds that carry memo text.
          case 'M': break;
          // The three records give -7.5, 5 and 17.5, so numeric fields see a negative value, a
          // whole one and a fraction.
          default: t->Put(static_cast<int>(f), Value(r * 12.5 - 20)); break;
        }
      }
      // The middle record is flagged, which leaves a pack one record to drop and a later one to
      // move up.
      if (r == 2) t->SetDeleted(true);
    }
    // The table is closed before the copy, so that Keep reads a finished file.
    t->Close();
    Keep(file, out / "dbf" / file);
  }
}

// The memo target's input: a byte naming the memo file .fpt (1) or .dbt (0),
// the table's length, the table, the memo file.
std::string MemoInput(bool fpt, const std::string& table, const std::string& memo) {
  std::string in(1, fpt ? '\1' : '\0');
  // The length goes in as four bytes, lowest first: a table of 300 bytes gives 2C 01 00 00.
  for (int i = 0; i < 4; ++i) in += static_cast<char>((table.size() >> (8 * i)) & 0xFF);
  return in + table + memo;
}

void Memos(const std::filesystem::path& out) {
  using platform::dbf::FieldDef;
  using testsupport::MemoLayout;
  struct Form {
    const char* name;
    std::uint8_t version;  // written over the created table's
    bool fpt;
    MemoLayout layout;
    std::uint32_t blockSize;
  };
  const std::vector<Form> forms = {
      {"dbase3_83", 0x83, false, MemoLayout::Dbase3, 512}, {"dbase3_87", 0x87, false, MemoLayout::Dbase3, 512},
      {"plain03_dbt", 0x03, false, MemoLayout::Dbase3, 512}, {"plain03_fpt", 0x03, true, MemoLayout::Fox, 64},
      {"dbase4_8b", 0x8B, false, MemoLayout::Dbase4, 64},     {"foxpro_f5", 0xF5, true, MemoLayout::Fox, 32},
      {"vfp_30", 0x30, true, MemoLayout::Fox, 64},
  };
  // A short text, one of 606 characters that is longer than even a 512-byte block, and an empty
  // one.
  const std::vector<std::string> texts = {"Kr\xA2tka notatka", std::string(600, 'x') + "koniec", ""};
  for (const auto& form : forms) {
    const bool vfp = form.version == 0x30;
    // The two plain 03 forms are created under another version, F5 with an .fpt and 83 with a
    // .dbt, and get their 03 only when byte 0 is overwritten below. The other forms are created
    // under their own version.
    const std::uint8_t created = form.version == 0x03 ? (form.fpt ? 0xF5 : 0x83) : form.version;
    // The 0x30 form keeps its memo pointer in 4 bytes, the others in 10; the field offsets below
    // depend on this width.
    const int memoLength = vfp ? 4 : 10;
    const std::vector<FieldDef> fields = {{"ID", 'N', 4, 0}, {"UWAGI", 'M', memoLength, 0}, {"OPIS", 'M', memoLength, 0}};
    auto t = platform::dbf::Table::Create("s.dbf", fields, created);
    if (!t) continue;
    for (int r = 0; r < 3; ++r) t->Append();
    t->Close();
    std::string table = Slurp("s.dbf");
    table[0] = static_cast<char>(form.version);
    // The file header takes 32 bytes and the descriptors of ID and UWAGI 32 each, so OPIS starts
    // at 96 and its type letter, at offset 11, is byte 107. A change to the field list moves it.
    if (form.fpt) table[32 + 64 + 11] = 'G';  // OPIS a general field of the FoxPro forms
    std::vector<std::uint32_t> blocks;
    const std::string memo = testsupport::MakeMemoFile(form.layout, form.blockSize, texts, blocks);
    // UWAGI starts at offset 5, after the deletion flag and the four bytes of ID; OPIS follows at
    // 15, or at 9 with 4-byte pointers. Record 1 gets the short and the long text, record 3 the
    // empty one, and record 2 gets no pointer.
    testsupport::PutMemoPointer(table, 1, 5, memoLength, blocks[0]);
    testsupport::PutMemoPointer(table, 1, 5 + memoLength, memoLength, blocks[1]);
    testsupport::PutMemoPointer(table, 3, 5, memoLength, blocks[2]);
    std::filesystem::create_directories(out / "memo");
    std::ofstream(out / "memo" / (std::string(form.name) + ".bin"), std::ios::binary)
        << MemoInput(form.fpt, table, memo);
    // The name s is used again by the next form, so its files must go first. Removing a file that
    // does not exist is no error.
    std::filesystem::remove("s.dbf");
    std::filesystem::remove("s.dbt");
    std::filesystem::remove("s.fpt");
  }
  // The reference engine's tables with their memo files.
  const std::filesystem::path fixtures = std::filesystem::path(WIRDAN_SOURCE_DIR) / "tests" / "fixtures" / "harbour";
  for (const char* kind : {"dbt", "fpt"}) {
    const auto folder = fixtures / (std::string("memo_") + kind);
    std::ofstream(out / "memo" / (std::string("reference_") + kind + ".bin"), std::ios::binary)
        << MemoInput(std::string_view(kind) == "fpt", Slurp(folder / "memo.dbf"), Slurp(folder / (std::string("memo.") + kind)));
  }
}

void Indexes(const std::filesystem::path& out) {
  struct Key {
    const char* name;
    const char* key;
    const char* condition;
    platform::OrderOptions options;
  };
  const std::vector<Key> keys = {
      {"lpp", "lpp", "", {}},
      {"dat", "mc+dtos(data)+str(lpp,10,0)", "", {}},
      {"fis", "str(lpp,10,0)+kor_fisk", "", {}},
      {"naz", "nazwa", "", {}},
      {"dt", "data", "", {}},
      {"fl", "flaga", "", {}},
      {"net", "netto", "!deleted()", {false, true}},
      {"zz", "upper(z)", "", {true, false}},
  };
  fuzz::MakeSampleTable("n");
  for (const auto& k : keys) {
    // Each key gets an index file of its own, and the area is closed before the copy so that the
    // file is complete.
    platform::DbUseArea("n.dbf", "N", "DBFNTX");
    const std::string file = std::string(k.name) + ".ntx";
    platform::OrdCreate(file, k.name, k.key, k.condition, k.options);
    platform::DbCloseAll();
    Keep(file, out / "ntx" / file);
  }
  fuzz::MakeSampleTable("c");
  platform::RebuildStructuralIndex("c", {{"lpp", "lpp"},
                                         {"dat", "mc+dtos(data)+str(lpp,10,0)"},
                                         {"lpk", "lpp_ks"},
                                         {"fis", "str(lpp,10,0)+kor_fisk"}});
  Keep("c.cdx", out / "cdx" / "register.cdx");
  // The first index has been copied and must go before the table is opened again, so that
  // options.cdx starts without the register's orders.
  std::filesystem::remove("c.cdx");
  platform::DbUseArea("c.dbf", "C", "FOXCDX");
  // The first three keys, lpp, dat and fis, are already in register.cdx, so this file takes the
  // other five, naz to zz.
  for (std::size_t i = 3; i < keys.size(); ++i)
    platform::OrdCreate("c.cdx", keys[i].name, keys[i].key, keys[i].condition, keys[i].options);
  platform::DbCloseAll();
  Keep("c.cdx", out / "cdx" / "options.cdx");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds OUT\n");
    return 2;
  }
  // The path is made absolute before Setup changes the current folder; afterwards a relative OUT
  // would point into the temporary folder.
  const std::filesystem::path out = std::filesystem::absolute(argv[1]);
  fuzz::Setup();
  int failures = 0;
  // This replaces the counting handler that Setup registers, so it has to come after Setup. It
  // prints each failure and answers false.
  platform::ErrorBlock([&failures](const platform::ErrorPtr& e) {
    std::fprintf(stderr, "failure: %s (%s)\n", e->description.text().c_str(), e->operation.text().c_str());
    ++failures;
    return platform::Value(false);
  });
  Tables(out);
  Memos(out);
  Indexes(out);
  std::printf("seeds written to %s\n", out.string().c_str());
  // A failure does not stop the run, so exit status 1 can go with a partly written set of seeds.
  return failures == 0 ? 0 : 1;
}
