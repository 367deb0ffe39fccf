// A record built by hand for the expression tests: field definitions with
// their offsets, and the record bytes written with the field encoder.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dbf/field.h"

namespace exprtest {

struct TestRecord {
  std::vector<platform::dbf::FieldDef> fields;
  std::string bytes;  // byte 0: the deleted flag

  // Adds a field after the last one.
  TestRecord& Field(std::string name, char type, int len, int dec = 0) {
    platform::dbf::FieldDef f;
    f.name = std::move(name);
    f.type = type;
    f.len = len;
    f.dec = dec;
    f.offset = bytes.empty() ? 1 : static_cast<int>(bytes.size());
    fields.push_back(f);
    if (bytes.empty()) bytes = " ";
    bytes.append(static_cast<std::size_t>(len), ' ');
    return *this;
  }
  const platform::dbf::FieldDef& Def(const std::string& name) const {
    for (const auto& f : fields)
      if (f.name == name) return f;
    throw std::runtime_error("no field " + name);
  }
  // Writes a value with the field encoder.
  TestRecord& Set(const std::string& name, const platform::Value& v) {
    if (platform::dbf::EncodeField(Def(name), v, bytes.data()) != platform::dbf::EncodeResult::Ok)
      throw std::runtime_error("cannot encode " + name);
    return *this;
  }
  // Writes the field's bytes as another engine may have stored them.
  TestRecord& Raw(const std::string& name, const std::string& stored) {
    const auto& f = Def(name);
    bytes.replace(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.len),
                  (stored + std::string(static_cast<std::size_t>(f.len), ' ')).substr(0, static_cast<std::size_t>(f.len)));
    return *this;
  }
  const char* data() const { return bytes.data(); }
};

}  // namespace exprtest
