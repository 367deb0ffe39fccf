// Reading the `.dbf.expect.txt` files that describe the reference tables as
// another engine reads them, and the memo files those tables point into.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace dbftest {

struct ExpectedField {
  std::string name;
  char type = 'C';
  int len = 0;
  int dec = 0;
};

// One field value as written in the sidecar: kind is the letter before the
// colon (C, N, D, L, M...); raw holds the decoded bytes for C and M (hex
// undone), the text after the colon otherwise; memoLength for M.
struct ExpectedValue {
  char kind = 0;
  std::string raw;
  long memoLength = 0;
};

struct ExpectedRecord {
  std::uint32_t recno = 0;
  bool deleted = false;
  std::map<std::string, ExpectedValue> values;  // by field name
};

struct ExpectedTable {
  int headerLength = 0;
  int recordLength = 0;
  std::uint32_t recCount = 0;
  int versionByte = 0;
  std::string memoExt;   // ".dbt", ".fpt" or empty
  std::vector<ExpectedField> fields;
  std::vector<ExpectedRecord> records;
};

ExpectedTable ReadSidecar(const std::filesystem::path& file);

std::string FromHex(const std::string& hex);

// The memo text a pointer field refers to, read from the memo file beside the
// table (DBT: 512-byte blocks ended by 0x1A; FPT: block size from its header,
// length before the data). An empty pointer gives an empty text.
std::string ReadMemo(const std::filesystem::path& memoFile, const std::string& pointerField);

}  // namespace dbftest
