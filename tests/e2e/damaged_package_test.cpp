// The built program in packages of which one file is damaged: each damage is
// a reported failure that names the file and what is wrong in it, and the
// damaged file is left exactly as it was. Flaws that lose nothing are read as
// if the file were sound, and odd values other engines write or read are
// read and kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "platform/text/cp852.h"
#include "support/run_program.h"
#include "support/testsupport.h"
#include "tools/builder/package_builder.h"

using namespace platform::literals;
namespace fs = std::filesystem;

namespace {

using platform::bytes::Be32;
using platform::bytes::Le16;
using platform::bytes::Le32;
using platform::bytes::PutBe32;
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

// Where things are in a table file, read from its header as the format says.
struct Dbf {
  // Reads just the header, so bytes may already be cut inside its records, but the descriptors and
  // their 0x0D terminator must be whole: the loop stops at nothing else. Rows that spoil the
  // header therefore work out their offsets before they change it.
  explicit Dbf(const std::string& bytes)
      : headerLength(Le16(bytes, 8)), recordLength(Le16(bytes, 10)), count(Le32(bytes, 4)) {
    // Byte 0 of a record is the deletion flag, so the first field starts at 1. With field lengths
    // 10 and 8 the offsets come out as 1 and 11.
    std::size_t offset = 1;
    for (std::size_t at = 32; static_cast<unsigned char>(bytes[at]) != 0x0D; at += 32) {
      // The cast keeps lengths above 127 from turning negative where char is signed.
      const std::size_t len = static_cast<unsigned char>(bytes[at + 16]);
      // The name is padded with zero bytes in its descriptor; building the string from a C pointer
      // stops at the first of them.
      fields.push_back({std::string(bytes.c_str() + at), at, offset});
      offset += len;
    }
  }
  struct Field {
    std::string name;
    std::size_t descriptor;  // where its 32 bytes start in the header
    std::size_t offset;      // in the record
  };
  // The name must match the stored one exactly, case included. A wrong name throws, so a mistyped
  // row fails its test instead of spoiling some other byte.
  const Field& field(const std::string& name) const {
    for (const auto& f : fields)
      if (f.name == name) return f;
    throw std::runtime_error("no field " + name);
  }
  // Record numbers count from 1: with a header of 200 bytes and records of 50, record 3 starts at
  // 300. That byte is the record's deletion flag.
  std::size_t Record(std::uint32_t recno) const { return headerLength + (recno - 1) * recordLength; }
  std::size_t At(std::uint32_t recno, const std::string& name) const { return Record(recno) + field(name).offset; }
  // The records as stored, without the header (whose date a run may change).
  static std::string Records(const std::string& bytes) {
    // The header's count sets the length, so an end-of-file mark after the last record stays out
    // of the comparison, and a wrong count shows as a different length.
    Dbf d(bytes);
    return bytes.substr(d.headerLength, static_cast<std::size_t>(d.count) * d.recordLength);
  }

  std::size_t headerLength, recordLength;
  std::uint32_t count;
  std::vector<Field> fields;
};

// Replaces as many bytes as it writes, so the file's size and all later offsets stay put as long
// as the text ends within the file. Text shorter than a field leaves the field's tail as it was.
void Overwrite(std::string& bytes, std::size_t at, std::string_view with) { bytes.replace(at, with.size(), with); }

// The first leaf of the first tag of a compound index (the tag directory's
// header is followed by its root node and then by the first tag's header).
std::size_t FirstLeaf(const std::string& cdx) {
  // The directory's header takes 0x400 bytes and its root node 0x200, which puts the first tag's
  // header at 0x600.
  constexpr std::size_t kFirstTag = 0x600;
  const std::size_t keyLen = Le16(cdx, kFirstTag + 12);
  // The tag header gives its root in little-endian order, while child links inside nodes are
  // big-endian. Going down, the first entry starts at byte 12 with the key and a 4-byte record
  // number, then the child link: for a 10-byte key that is node + 26. The bit 0x02 in a node's
  // first byte marks a leaf and ends the descent.
  std::size_t node = Le32(cdx, kFirstTag);
  while (!(cdx[node] & 0x02)) node = Be32(cdx, node + 12 + keyLen + 4);
  return node;
}

// Company 1 has duplicates in both registers, a document book with a memo
// field and a structural index of several leaves; company 2 is smaller.
pkgbuild::Package Sample(std::string basePath = ".\\") {
  pkgbuild::Package p;
  p.basePath = std::move(basePath);
  // Two groups of two duplicates give the 4 removed records per register that kFirmLine expects.
  // The 300 and 40 entries are also the numbers quoted by the row that swaps in company 2's
  // document index, so they change together.
  p.companies = {pkgbuild::Generate(1, 300, 2, 2, 1), pkgbuild::Generate(2, 40, 0, 2, 0)};
  p.companies[0].documentNotes = true;
  return p;
}

// Held in CP852; the tests pass it through Utf8 before searching the program's output, which is
// captured as UTF-8.
const std::string kFirmLine(" - Firma nr:  1: (S) usunięto rekordów-4 (Z) usunięto rekordów-4"_cp);

std::string Utf8(std::string_view cp852) { return platform::cp852::ToUtf8(cp852); }

// ---------------------------------------------------------------------------
// Damage that is refused

struct Damage {
  const char* name;
  const char* file;  // under the package's root, with "/"
  // Changes the bytes in memory, and the test writes them back. The root lets a row borrow the
  // contents of another file of the same package.
  std::function<void(std::string& bytes, const fs::path& root)> spoil;
  // Searched for as it stands in the program's output, and converted to CP852 in the error log, so
  // it may hold only characters that CP852 has.
  const char* says;  // a part of the description of what is wrong, in UTF-8
  const char* follows = nullptr;  // not yet refused: why the row waits
  const char* named = nullptr;    // the file the failure names when not the damaged one
};

// GoogleTest finds this by argument lookup and prints the row's name in messages instead of the
// raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// The base table's field `path` (60 characters) holding path.
std::string PathField(const std::string& path) {
  // Filling all 60 characters clears whatever a longer earlier path would leave behind:
  // ".\nie_ma\" takes 9 and blanks take the other 51.
  std::string field(60, ' ');
  Overwrite(field, 0, path);
  return field;
}

const Damage kDamage[] = {
    {"table cut inside its header", "firma1/v_p.dbf", [](std::string& b, const fs::path&) { b.resize(20); },
     "krótszy niż nagłówek tabeli"},
    {"table cut inside a field descriptor", "firma1/v_p.dbf",
     [](std::string& b, const fs::path&) { b.resize(32 + 32 + 20); }, "poza koniec pliku"},
    {"table cut inside a record", "firma1/v_p.dbf",
     [](std::string& b, const fs::path&) {
       // The offsets are taken while the table is whole. The cut then leaves the last record's
       // first half, so the header and the earlier records stay intact.
       Dbf d(b);
       b.resize(d.Record(d.count) + d.recordLength / 2);
     },
     "kończy się wewnątrz rekordu"},
    {"base table cut inside a record", "baza.dbf",
     [](std::string& b, const fs::path&) { b.resize(Dbf(b).Record(1) + 5); }, "kończy się wewnątrz rekordu 1"},
    {"header counting more records than the file holds", "firma1/v_z.dbf",
     [](std::string& b, const fs::path&) { PutLe32(b, 4, Dbf(b).count + 3); }, "nagłówek podaje"},
    {"header counting two records fewer than the file holds", "firma1/v_p.dbf",
     [](std::string& b, const fs::path&) { PutLe32(b, 4, Dbf(b).count - 2); }, "nagłówek podaje tylko"},
    {"counter table counting a record it does not hold", "firma1/v_data.dbf",
     [](std::string& b, const fs::path&) { PutLe32(b, 4, 2); }, "nagłówek podaje 2 rekordów, a plik zawiera tylko 1"},
    {"header length past the end of the file", "firma1/v_p.dbf",
     [](std::string& b, const fs::path&) { PutLe16(b, 8, static_cast<std::uint16_t>(b.size() + 64)); },
     "poza koniec pliku"},
    {"field descriptor of length 0", "firma1/v_p.dbf",
     [](std::string& b, const fs::path&) { b[Dbf(b).field("KOR_FISK").descriptor + 16] = 0; }, "KOR_FISK ma długość 0"},
    {"record length other than the fields'", "firma1/v_z.dbf",
     [](std::string& b, const fs::path&) { PutLe16(b, 10, static_cast<std::uint16_t>(Dbf(b).recordLength + 1)); },
     "nie zgadza się z polami"},
    {"no header terminator", "firma1/ks_dok.dbf",
     [](std::string& b, const fs::path&) {
       // The terminator is the byte right after the last 32-byte descriptor. Once it is a blank,
       // Dbf can no longer find the end of the fields, so it is located first.
       Dbf d(b);
       b[d.fields.back().descriptor + 32] = ' ';
     },
     "nie ma znacznika końca"},
    // Found by its structural index, whose orders read the field: the failure
    // names the index and says what the table lacks.
    {"register without its lpp field", "firma1/v_p.dbf",
     [](std::string& b, const fs::path&) { b[Dbf(b).field("LPP").descriptor + 2] = 'X'; },
     "v_p.dbf: znacznik LPP (lpp): nieznane pole LPP", nullptr, "v_p.cdx"},
    {"memo pointer past the memo file", "firma1/ks_dok.dbf",
     [](std::string& b, const fs::path&) { Overwrite(b, Dbf(b).At(2, "UWAGI"), "        40"); },
     "rekord 2: pole UWAGI wskazuje blok 40"},
    {"compound index of another register", "firma1/v_p.cdx",
     [](std::string& b, const fs::path& root) { b = testsupport::ReadFile(root / "firma1" / "v_z.cdx"); },
     "znacznik DAT (rmc+dtos(data)+str(lpp,10,0)): nieznane pole RMC"},
    {"compound index of another company's document book", "firma1/ks_dok.cdx",
     [](std::string& b, const fs::path& root) { b = testsupport::ReadFile(root / "firma2" / "ks_dok.cdx"); },
     "znacznik LPP ma 40 kluczy, a tabela 300"},
    {"compound index with a broken sibling link", "firma1/ks_dok.cdx",
     [](std::string& b, const fs::path&) {
       // Bytes 8 to 11 of a leaf link to its right neighbour, and 0xFFFFFFFF means there is none.
       // A lone leaf would have no link to break, hence the check before the change.
       const std::size_t leaf = FirstLeaf(b);
       ASSERT_NE(Le32(b, leaf + 8), 0xFFFFFFFFu) << "the sample's order needs several leaves";
       // Offset 0 is the start of the file, where the tag directory's header lies and not a leaf.
       PutBe32(b, leaf + 8, 0);
     },
     "łańcuch liści"},
    {"base path naming no folder", "baza.dbf",
     [](std::string& b, const fs::path&) { Overwrite(b, Dbf(b).At(1, "PATH"), PathField(".\\nie_ma\\")); },
     "nie_ma", nullptr, "nie_ma"},
};

class DamagedPackage : public ::testing::TestWithParam<Damage> {};

// One file of a sound package is spoiled before the run. The failure must then show in three
// places: the exit status, the screen and the error log. Afterwards the spoiled file is compared
// with the bytes written here, not with the sound original.
TEST_P(DamagedPackage, IsAReportedFailureThatLeavesTheFileAsItWas) {
  const Damage& d = GetParam();
  if (d.follows) GTEST_SKIP() << "expected to follow: " << d.follows;
  testsupport::TempDir dir;
  pkgbuild::Build(dir.path(), Sample());
  const fs::path file = dir / d.file;
  std::string bytes = testsupport::ReadFile(file);
  d.spoil(bytes, dir.path());
  // A failed ASSERT inside a row's lambda leaves just that lambda, so the test has to stop here
  // itself, or it would run on a package that was not spoiled as intended.
  if (HasFatalFailure()) return;
  testsupport::WriteFile(file, bytes);

  // The error box is closed, then the question whether to send it answered no.
  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "\n2\n");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string name = file.filename().string();
  EXPECT_NE(r.out.find(Utf8("Błąd       : "_cp)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(d.says), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(name), std::string::npos) << r.out;

  const std::string log = testsupport::ReadFile(dir / "temp" / "error.log");
  const auto fileLine = log.find("filename          : ");
  // Fatal because the position is used in substr below, which throws when given npos.
  ASSERT_NE(fileLine, std::string::npos) << log;
  const std::string named = d.named ? d.named : name;
  // The search is confined to this one line, up to its line end, so a file name that appears
  // elsewhere in the log, such as in the description, does not satisfy it.
  EXPECT_NE(log.substr(fileLine, log.find("\r\n", fileLine) - fileLine).find(named), std::string::npos) << log;
  EXPECT_NE(log.find("description       : "), std::string::npos) << log;
  EXPECT_NE(log.find(platform::cp852::FromUtf8(d.says)), std::string::npos) << log;

  // Compared inside EXPECT_TRUE so that a failure prints the file's name and not two binary files.
  EXPECT_TRUE(testsupport::ReadFile(file) == bytes) << d.file << " was written";
  // The report's absence shows that the run stopped before writing one.
  EXPECT_FALSE(fs::exists(dir / "temp" / "raport.txt"));
}

INSTANTIATE_TEST_SUITE_P(Each, DamagedPackage, ::testing::ValuesIn(kDamage), [](const auto& info) {
  // GoogleTest takes letters, digits and underscores in a parameter's name, and the names must be
  // unique. Two rows whose names differ just in punctuation or blanks would collide after this
  // replacement.
  std::string n = info.param.name;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

// ---------------------------------------------------------------------------
// Flaws that lose nothing, and base paths that real packages hold

struct Flaw {
  const char* name;
  const char* file;
  std::function<void(std::string& bytes)> spoil;
};

void PrintTo(const Flaw& f, std::ostream* os) { *os << f.name; }

// The limit between a flaw and a damage is one record: a count one too low is accepted here, while
// a count two too low is refused in kDamage.
const Flaw kFlaws[] = {
    {"register without its end-of-file mark", "firma1/v_p.dbf",
     [](std::string& b) {
       // Makes sure the byte dropped is the mark itself; without one, the last record would lose a
       // byte and the row would test a cut table.
       ASSERT_EQ(b.back(), '\x1A');
       b.pop_back();
     }},
    {"register counting one record fewer than it holds", "firma1/v_z.dbf",
     [](std::string& b) { PutLe32(b, 4, Dbf(b).count - 1); }},
    {"the same without the end-of-file mark", "firma1/v_p.dbf",
     [](std::string& b) {
       b.pop_back();
       PutLe32(b, 4, Dbf(b).count - 1);
     }},
};

class FlawedPackage : public ::testing::TestWithParam<Flaw> {};

// Runs the same package twice, sound and flawed, and takes the sound run's result as the expected
// one. This relies on Sample giving identical contents for both folders.
TEST_P(FlawedPackage, IsRepairedAsIfTheFileWereSound) {
  const Flaw& f = GetParam();
  testsupport::TempDir sound, flawed;
  pkgbuild::Build(sound.path(), Sample());
  pkgbuild::Build(flawed.path(), Sample());
  std::string bytes = testsupport::ReadFile(flawed / f.file);
  f.spoil(bytes);
  if (HasFatalFailure()) return;
  testsupport::WriteFile(flawed / f.file, bytes);

  auto expected = testsupport::RunProgram(testsupport::WirdanBinary(), sound.path(), "\n\n");
  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), flawed.path(), "\n\n");
  // Fatal because a failed sound run leaves nothing valid to compare with.
  ASSERT_EQ(expected.status, 0) << expected.out << expected.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(Utf8(kFirmLine)), std::string::npos) << r.out;
  EXPECT_EQ(Dbf::Records(testsupport::ReadFile(flawed / f.file)), Dbf::Records(testsupport::ReadFile(sound / f.file)))
      << "the repaired register holds the same records";
  EXPECT_EQ(testsupport::ReadFile(flawed / "temp" / "raport.txt"), testsupport::ReadFile(sound / "temp" / "raport.txt"));
}

INSTANTIATE_TEST_SUITE_P(Each, FlawedPackage, ::testing::ValuesIn(kFlaws), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

// ---------------------------------------------------------------------------
// Odd values: read as other engines read them, the run goes on, the bytes stay

struct OddValue {
  const char* name;
  const char* file;
  std::function<void(std::string& bytes)> spoil;
  // Judges the file after the run. It cannot look at the old offset, since removing duplicates may
  // move the records.
  std::function<bool(const std::string& after)> kept;
};

void PrintTo(const OddValue& o, std::ostream* os) { *os << o.name; }

bool Holds(const std::string& after, std::string_view bytes) { return after.find(bytes) != std::string::npos; }

// The texts put in LPP are ten characters and those in DATA eight, blanks included, so the value
// is searched for later with its padding and a reformatted number would not match.
const OddValue kOddValues[] = {
    {"register number holding text", "firma1/v_p.dbf",
     [](std::string& b) { Overwrite(b, Dbf(b).At(7, "LPP"), "     12ab "); },
     [](const std::string& a) { return Holds(a, "     12ab "); }},
    {"register number holding two numbers", "firma1/v_z.dbf",
     [](std::string& b) { Overwrite(b, Dbf(b).At(3, "LPP"), "   12  345"); },
     [](const std::string& a) { return Holds(a, "   12  345"); }},
    {"register number overflowed into asterisks", "firma1/v_z.dbf",
     [](std::string& b) { Overwrite(b, Dbf(b).At(5, "LPP"), "**********"); },
     [](const std::string& a) { return Holds(a, "**********"); }},
    {"amount with a decimal comma", "firma1/v_p.dbf",
     [](std::string& b) { Overwrite(b, Dbf(b).At(3, "NETTO"), "      100,5"); },
     [](const std::string& a) { return Holds(a, "      100,5"); }},
    {"date holding garbage", "firma1/v_p.dbf",
     [](std::string& b) { Overwrite(b, Dbf(b).At(5, "DATA"), "2023x1?7"); },
     [](const std::string& a) { return Holds(a, "2023x1?7"); }},
    {"date of a month that does not exist", "firma1/ks_dok.dbf",
     [](std::string& b) { Overwrite(b, Dbf(b).At(9, "DATA"), "20231302"); },
     [](const std::string& a) { return Holds(a, "20231302"); }},
    {"deletion flag neither blank nor *", "firma1/v_z.dbf", [](std::string& b) { b[Dbf(b).Record(4)] = 'D'; },
     [](const std::string& a) {
       // A single letter could turn up in any text field, so Holds would prove nothing here; just
       // the flag byte at the start of each record is examined.
       const Dbf d(a);
       for (std::uint32_t r = 1; r <= d.count; ++r)
         if (a[d.Record(r)] == 'D') return true;
       return false;
     }},
};

class OddValuePackage : public ::testing::TestWithParam<OddValue> {};

// The file as a whole may change, because the run still repairs the registers, so just the odd
// value itself is checked. The run must also end without an error box and write its report.
TEST_P(OddValuePackage, IsReadAndTheValueKept) {
  const OddValue& o = GetParam();
  testsupport::TempDir dir;
  pkgbuild::Build(dir.path(), Sample());
  std::string bytes = testsupport::ReadFile(dir / o.file);
  o.spoil(bytes);
  testsupport::WriteFile(dir / o.file, bytes);

  auto r = testsupport::RunProgram(testsupport::WirdanBinary(), dir.path(), "\n\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find(Utf8("Błąd"_cp)), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir / "temp" / "raport.txt"));
  EXPECT_TRUE(o.kept(testsupport::ReadFile(dir / o.file))) << o.file << " lost the odd value";
}

INSTANTIATE_TEST_SUITE_P(Each, OddValuePackage, ::testing::ValuesIn(kOddValues), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST(BasePath, AnAbsolutePathAndOneThatClimbsAreFollowedAsWritten) {
  testsupport::TempDir dir;
  const fs::path root = dir / "pakiet";
  // The base path is stored with backslashes and a closing one, so the separators of the temporary
  // folder's path are turned round before it goes into the table.
  std::string absolute = (dir / "dane").string() + "/";
  for (char& c : absolute)
    if (c == '/') c = '\\';
  for (const std::string& base : {absolute, std::string("..\\wyzej\\")}) {
    SCOPED_TRACE(base);
    // Each pass starts from an empty package folder, so the second base path does not meet files
    // left by the first.
    fs::remove_all(root);
    pkgbuild::Build(root, Sample(base));
    // The climbing path is taken from the package's root: from pakiet, "..\wyzej\" leads to wyzej
    // beside it.
    const fs::path companies = base == absolute ? dir / "dane" : dir / "wyzej";
    // Confirms that the builder put the companies outside the package; otherwise the run could
    // pass without following the path.
    ASSERT_TRUE(fs::exists(companies / "firma1" / "v_p.dbf"));
    const std::string before = testsupport::ReadFile(companies / "firma1" / "v_p.dbf");

    auto r = testsupport::RunProgram(testsupport::WirdanBinary(), root, "\n\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(Utf8(kFirmLine)), std::string::npos) << r.out;
    // Changed bytes prove that the run reached this folder, which the line on the screen alone
    // does not tell.
    EXPECT_NE(testsupport::ReadFile(companies / "firma1" / "v_p.dbf"), before) << "the register there was repaired";
  }
}

}  // namespace
