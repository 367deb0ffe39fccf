// The fast way to a key: for the usual key shapes (a field, STR, DTOS, UPPER,
// SUBSTR, LEFT or RIGHT of a field, and "+" joins of these) a list of steps
// that write the key straight from the record bytes, without building values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbf/field.h"
#include "platform/expr/node.h"

namespace platform::expr {

struct KeySegment {
  enum class Kind { Copy, Upper, Dtos, Str, Literal };
  Kind kind = Kind::Copy;
  int from = 0;       // Copy, Upper, Dtos, Str: offset of the bytes in the record
  int length = 0;     // bytes written to the key
  int fieldLen = 0;   // Str: the numeric field's width
  int width = 10;     // Str
  int decimals = 0;   // Str
  std::string text;   // Literal
};

struct KeyPlan {
  enum class Kind { Text, Number, Date, Logical };
  Kind kind = Kind::Text;
  std::vector<KeySegment> segments;  // Text
  const dbf::FieldDef* field = nullptr;  // Number, Date, Logical: the key's field

  // The plan for the tree when it has one of the usual shapes and writes
  // exactly keyLen bytes; nullptr otherwise.
  static std::unique_ptr<KeyPlan> For(const Node& root, char keyType, int keyLen);

  void Write(const char* record, std::uint8_t* out) const;
};

// The number stored in a numeric field's text, as Val reads it: false when the
// text needs the slow way (more digits than a double holds exactly).
struct StoredNumber {
  std::int64_t mantissa = 0;  // the digits, without the decimal point
  int decimals = 0;           // digits after the decimal point
  bool negative = false;
  double Value() const;
};
bool ReadStoredNumber(const char* p, int len, StoredNumber& n);

// str(n, width, decimals) of a stored number; the same text as platform::Str.
// Writes width bytes.
void WriteStr(const char* p, int len, int width, int decimals, char* out);

}  // namespace platform::expr
