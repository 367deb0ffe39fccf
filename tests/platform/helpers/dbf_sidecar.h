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
  char flag = 0;  // the deletion byte as stored, when the sidecar gives it
  std::map<std::string, ExpectedValue> values;  // by field name
  // The values of the key expressions on the record, by tag: kind C with the
  // text in raw, or N with the number.
  std::map<std::string, ExpectedValue> keys;
};

struct ExpectedTable {
  int headerLength = 0;
  int recordLength = 0;
  std::uint32_t recCount = 0;
  int versionByte = 0;
  std::string memoExt;   // ".dbt", ".fpt" or empty
  std::vector<ExpectedField> fields;
  std::vector<std::pair<std::string, std::string>> keyExprs;  // tag, expression
  std::vector<ExpectedRecord> records;
};

// Two layouts are read: one REC line a record with every field on it, or a
// DEL line a record followed by one FLD line a field and one KEY line a key
// expression (the raw bytes given in hex, the value as the engine shows it).

ExpectedTable ReadSidecar(const std::filesystem::path& file);

std::string FromHex(const std::string& hex);

// The memo text a pointer field refers to, read from the memo file beside the
// table (DBT: 512-byte blocks ended by 0x1A; FPT: block size from its header,
// length before the data). An empty pointer gives an empty text.
std::string ReadMemo(const std::filesystem::path& memoFile, const std::string& pointerField);

}  // namespace dbftest
